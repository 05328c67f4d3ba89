// room_flow_test.cpp -- rooms through the callbacks: create, list, join, leave, refusals, master role,
// properties, the message queue switch and level sync.
#include "tests/support/test_worlds.h"

namespace net::testing {
namespace {

using RoomFlow = TestWorlds;

// Follows one room through its whole life with two clients: alice creates it, bob finds it in the
// lobby list, joins and leaves. After each step both the recorded callbacks and the client's own
// room model are checked, since either could be right without the other.
TEST_P(RoomFlow, CreateListJoinAndLeaveThroughCallbacks) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    EXPECT_TRUE(a.Net().IsConnectedAndReady());
    EXPECT_TRUE(a.Net().InLobby());

    CreateRoom(a, "Arena");
    EXPECT_TRUE(a.Rec().Has("CreatedRoom"));
    EXPECT_TRUE(a.Net().InRoom());
    EXPECT_TRUE(a.Net().IsMasterClient());
    ASSERT_NE(a.Net().Room(), nullptr);
    EXPECT_EQ(a.Net().Room()->name, "Arena");
    // "MI" has to be set here for the listing check further down to mean something: the room holds
    // it with value 2, yet bob's lobby entry must lack it while it does carry "C0".
    EXPECT_EQ(GetProperty<std::int32_t>(a.Net().Room()->customProperties, "MI"), 2);

    // The lobby lists the room with its listed properties only.
    ASSERT_TRUE(StepUntil([&] { return !b.Rec().lastRoomList.empty(); }));
    const RoomListEntry& listed = b.Rec().lastRoomList.front();
    EXPECT_EQ(listed.name, "Arena");
    EXPECT_EQ(listed.playerCount, 1);
    EXPECT_EQ(listed.maxPlayers, 8);
    EXPECT_EQ(GetProperty<std::string>(listed.listedProperties, "C0"), "Island");
    EXPECT_EQ(listed.listedProperties.Find("MI"), nullptr);

    JoinRoom(b, "Arena");
    EXPECT_FALSE(b.Rec().Has("CreatedRoom"));
    EXPECT_FALSE(b.Net().IsMasterClient());
    // Bob being in the room does not mean alice has heard of it yet, so her side gets its own
    // wait. Count takes the start of a line, here matching "PlayerEntered:2:Nick-bob".
    ASSERT_TRUE(StepUntil([&] { return a.Rec().Count("PlayerEntered:") == 1; }));
    EXPECT_TRUE(a.Rec().Has("PlayerEntered:2:Nick-bob"));
    // Both clients must hold the players in the same order, the creator first, even on bob's side
    // where the local player is actor 2. The size is asserted first because the lines below index
    // into the list.
    for (TestClient* c : {&a, &b}) {
        SCOPED_TRACE(c->name);
        const auto& players = c->Net().Players();
        ASSERT_EQ(players.size(), 2u);
        EXPECT_EQ(players[0].actorNumber, 1);
        EXPECT_EQ(players[0].nickname, "Nick-alice");
        EXPECT_EQ(players[0].userId, "alice");
        EXPECT_EQ(players[1].actorNumber, 2);
        EXPECT_EQ(c->Net().MasterClient()->actorNumber, 1);
        EXPECT_EQ(c->Net().Room()->playerCount, 2u);
    }
    EXPECT_TRUE(b.Net().LocalPlayer()->isLocal);
    EXPECT_EQ(b.Net().LocalActorNumber(), 2);

    ASSERT_TRUE(b.Net().LeaveRoom());
    // The two callbacks reach two different clients, in no promised order, so a single wait covers
    // both.
    ASSERT_TRUE(StepUntil([&] { return b.Rec().Has("LeftRoom") && a.Rec().Count("PlayerLeft:") == 1; }));
    EXPECT_TRUE(a.Rec().Has("PlayerLeft:2:Nick-bob"));
    EXPECT_FALSE(b.Net().InRoom());
    EXPECT_EQ(b.Net().Room(), nullptr);
    EXPECT_TRUE(b.Net().IsConnected());  // leaving keeps the connection
    EXPECT_EQ(a.Net().Players().size(), 1u);
}

// A request that returns true has only been sent; the refusal comes later through a callback. Each
// of the four refusals must land in the callback of its own operation.
TEST_P(RoomFlow, RefusalsReachTheMatchingFailureCallback) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    // A limit of one player means alice alone fills the room, which sets up both the full-room
    // refusal and the random join that finds nothing.
    CreateRoom(a, "Solo", 1);

    ASSERT_TRUE(b.Net().JoinRoom("Nowhere"));
    ASSERT_TRUE(StepUntil([&] { return b.Rec().Count("JoinRoomFailed:") == 1; }));
    EXPECT_TRUE(b.Rec().Has(std::string("JoinRoomFailed:") +
                            std::to_string(static_cast<int>(ErrorCode::GameDoesNotExist)) + ":" +
                            ErrorMessage(ErrorCode::GameDoesNotExist)));

    ASSERT_TRUE(b.Net().JoinRoom("Solo"));
    // Counts add up over the test: the unknown room gave the first failure, so the full room makes
    // two.
    ASSERT_TRUE(StepUntil([&] { return b.Rec().Count("JoinRoomFailed:") == 2; }));
    // A lobby list update may arrive after the refusal over a real socket; look at the refusal itself.
    EXPECT_EQ(b.Rec().Count("JoinRoomFailed:" + std::to_string(static_cast<int>(ErrorCode::GameFull)) + ":"),
              1u);

    ASSERT_TRUE(b.Net().CreateRoom("Solo", GameRoomOptions(4)));
    ASSERT_TRUE(StepUntil([&] { return b.Rec().Count("CreateRoomFailed:") == 1; }));
    EXPECT_TRUE(
        b.Rec().Has("CreateRoomFailed:" + std::to_string(static_cast<int>(ErrorCode::GameNameTaken))));

    // The only room is full, so a random join finds nothing and says so through its own callback.
    ASSERT_TRUE(b.Net().JoinRandomRoom());
    ASSERT_TRUE(StepUntil([&] { return b.Rec().Count("JoinRandomFailed:") == 1; }));
    EXPECT_TRUE(b.Rec().Has("JoinRandomFailed:" + std::to_string(static_cast<int>(ErrorCode::NoMatchFound))));
    // Still the two earlier failures: the refused creation and the random join added nothing to
    // this callback.
    EXPECT_EQ(b.Rec().Count("JoinRoomFailed:"), 2u);
    EXPECT_FALSE(b.Net().InRoom());
    EXPECT_TRUE(b.Net().IsConnectedAndReady());
}

// Actor numbers follow the order of joining, so alice is 1, bob 2 and carol 3, and the tests below
// name players by these numbers.
TEST_P(RoomFlow, MasterRoleIsHandedOverByTheMasterOnlyAndMigratesWhenTheMasterLeaves) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    TestClient& c = AddInLobby("carol");
    CreateRoom(a, "Hall");
    JoinRoom(b, "Hall");
    JoinRoom(c, "Hall");
    // FindPlayer(3) is dereferenced below on both alice's and bob's client, so both must know
    // carol first.
    ASSERT_TRUE(StepUntil([&] { return a.Net().Players().size() == 3 && b.Net().Players().size() == 3; }));

    // Not the master: refused here, and nothing changes anywhere.
    EXPECT_FALSE(b.Net().SetMasterClient(*b.Net().FindPlayer(3)));
    // Something that must not happen cannot be waited for, so a few steps pass to let a wrongly
    // sent switch show up before the count is read.
    Settle();
    EXPECT_EQ(a.Rec().Count("MasterSwitched:"), 0u);

    ASSERT_TRUE(a.Net().SetMasterClient(*a.Net().FindPlayer(3)));
    for (TestClient* t : {&a, &b, &c}) {
        SCOPED_TRACE(t->name);
        ASSERT_TRUE(StepUntil([&] { return t->Rec().Has("MasterSwitched:3"); }));
        EXPECT_EQ(t->Net().MasterActorNumber(), 3);
    }
    EXPECT_FALSE(a.Net().IsMasterClient());
    EXPECT_TRUE(c.Net().IsMasterClient());

    // The master leaves: the lowest remaining actor takes over, and every client hears of it.
    ASSERT_TRUE(c.Net().LeaveRoom());
    for (TestClient* t : {&a, &b}) {
        SCOPED_TRACE(t->name);
        ASSERT_TRUE(StepUntil([&] { return t->Rec().Has("MasterSwitched:1"); }));
        // Checked without a wait of its own: the departure must already be recorded by the time
        // the new master is announced.
        EXPECT_TRUE(t->Rec().Has("PlayerLeft:3:Nick-carol"));
    }
    EXPECT_TRUE(a.Net().IsMasterClient());
    EXPECT_FALSE(b.Net().IsMasterClient());
}

TEST_P(RoomFlow, PropertiesScoresAndNicknamesReachEveryone) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    TextTable mine;
    mine.Set("skin", std::int32_t{3});
    ASSERT_TRUE(b.Net().SetLocalPlayerProperties(mine));  // before the room: travels with the join
    CreateRoom(a, "Props");
    JoinRoom(b, "Props");
    EXPECT_EQ(GetProperty<std::int32_t>(b.Net().LocalPlayer()->customProperties, "skin"), 3);
    ASSERT_TRUE(StepUntil([&] { return a.Net().FindPlayer(2) != nullptr; }));
    EXPECT_EQ(GetProperty<std::int32_t>(a.Net().FindPlayer(2)->customProperties, "skin"), 3);

    TextTable room;
    room.Set("round", std::int32_t{5});
    EXPECT_FALSE(b.Net().SetCustomProperties(room));  // only the master changes the room
    ASSERT_TRUE(a.Net().SetCustomProperties(room));
    // Bob is not the master, yet score, properties and nickname are his own, so these calls
    // succeed where his change to the room was refused.
    ASSERT_TRUE(b.Net().SetScore(77));
    TextTable change;
    change.Set("skin", std::int32_t{4});
    ASSERT_TRUE(b.Net().SetLocalPlayerProperties(change));
    b.Net().SetNickname("Bobby");
    for (TestClient* t : {&a, &b}) {
        SCOPED_TRACE(t->name);
        // The changes are separate calls, so one condition waits until all have arrived. The
        // player pointer is tested before its fields are read.
        ASSERT_TRUE(StepUntil([&] {
            const RoomPlayer* p = t->Net().FindPlayer(2);
            return t->Rec().Has("RoomProps:round") && t->Rec().Has("PlayerProps:2:skin") && p &&
                   p->score == 77 && p->nickname == "Bobby";
        }));
        EXPECT_EQ(GetProperty<std::int32_t>(t->Net().Room()->customProperties, "round"), 5);
        EXPECT_EQ(GetProperty<std::int32_t>(t->Net().FindPlayer(2)->customProperties, "skin"), 4);
        EXPECT_EQ(t->Net().ScoreOf(2), 77);
    }
    // One line only, from alice's own change; bob's refused attempt must not have produced
    // another.
    EXPECT_EQ(a.Rec().Count("RoomProps:"), 1u);

    ASSERT_TRUE(a.Net().SetRoomOpen(false));
    ASSERT_TRUE(StepUntil([&] { return !b.Net().Room()->isOpen; }));
}

TEST_P(RoomFlow, MessageQueueSwitchHoldsCallbacksAndRpcsUntilTurnedOn) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    a.world->Scenes().LoadScene(1);
    b.world->Scenes().LoadScene(1);
    Settle(2);
    CreateRoom(a, "Queue");
    JoinRoom(b, "Queue");
    Settle();

    b.Net().SetMessageQueueRunning(false);
    NetworkView* engineView = a.View(1);
    ASSERT_NE(engineView, nullptr);
    // The target All includes the sender, so alice's own probe counts the call too and serves as
    // the sign that it ran while bob's stays at zero.
    ASSERT_TRUE(engineView->RPC("PingRPC", RpcTargets::All, true));
    TextTable room;
    room.Set("phase", "fight");
    ASSERT_TRUE(a.Net().SetCustomProperties(room));
    ASSERT_TRUE(
        StepUntil([&] { return a.Probes().Count("PingRPC") == 1 && a.Rec().Has("RoomProps:phase"); }));
    // Gives bob's copies time to arrive, so that the zero counts below show events being held back
    // and not merely late.
    Settle();
    EXPECT_EQ(b.Probes().Count("PingRPC"), 0u);
    EXPECT_FALSE(b.Rec().Has("RoomProps:phase"));
    EXPECT_EQ(b.Net().Room()->customProperties.Find("phase"), nullptr);  // the model waits too
    ASSERT_NE(b.Net().Session(), nullptr);
    // The held events are kept in the session, not dropped, which is what lets them be delivered
    // later.
    EXPECT_GT(b.Net().Session()->PendingEvents(), 0u);

    b.Net().SetMessageQueueRunning(true);
    // Fixed steps are enough here, as the events already wait on bob's side. The RPC must then run
    // exactly once, neither lost nor repeated.
    Step();
    Step();
    EXPECT_EQ(b.Probes().Count("PingRPC"), 1u);
    EXPECT_TRUE(b.Rec().Has("RoomProps:phase"));
    // In the order they were sent.
    const auto& lines = b.Rec().lines;
    EXPECT_EQ(lines.back(), "RoomProps:phase");
}

TEST_P(RoomFlow, JoinerLoadsTheMastersLevelBeforeItsObjectsArrive) {
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    for (TestClient* t : {&a, &b}) {
        t->Net().SetAutomaticallySyncScene(true);
        t->world->Scenes().LoadScene(0);
    }
    Settle(2);
    CreateRoom(a, "Levels");
    EXPECT_FALSE(b.Net().LoadLevel(1));  // not in a room, not master
    ASSERT_TRUE(a.Net().LoadLevel(2));
    EXPECT_FALSE(a.Net().IsMessageQueueRunning());  // paused until the scene is there
    Step();
    EXPECT_EQ(a.world->Scenes().ActiveSceneIndex(), 2);
    EXPECT_TRUE(a.Net().IsMessageQueueRunning());  // our scene-loaded handler turned it back on
    ASSERT_NE(a.Net().Instantiate("Character", {4, 0, 0}, engine::math::Identity, 0, {std::int32_t{9}}),
              nullptr);
    // Lets the level and the character reach the server before bob joins, so he meets them as
    // existing room state.
    Settle();

    JoinRoom(b, "Levels");
    // Bob never loads a level himself; his scene goes from 0 to 2 only because scene
    // synchronisation follows the room's level.
    ASSERT_TRUE(StepUntil([&] { return b.world->Scenes().ActiveSceneIndex() == 2; }));
    // The character was sent right after the join; it survived the load because dispatch waited for it.
    ASSERT_TRUE(StepUntil([&] { return b.ViewsOf("Character").size() == 1; }));
    EXPECT_EQ(b.ViewsOf("Character")[0]->InstantiationData(), ValueArray{std::int32_t{9}});
    EXPECT_NE(b.View(1), nullptr);  // the map's scene view
    EXPECT_EQ(b.Net().Room()->level, 2);

    // A level the master loads later follows everyone.
    ASSERT_TRUE(a.Net().LoadLevel(1));
    ASSERT_TRUE(StepUntil([&] { return b.world->Scenes().ActiveSceneIndex() == 1; }));
    // Following a level must not leave the joiner's queue paused, or later events would pile up
    // unseen.
    EXPECT_TRUE(b.Net().IsMessageQueueRunning());
}

// Every test above runs once per transport kind. Delivery times differ between them, so waits for
// remote effects should use a condition and not a step count tuned to one transport.
INSTANTIATE_TEST_SUITE_P(Transports, RoomFlow, AllTransportKinds(), TransportName);

}  // namespace
}  // namespace net::testing

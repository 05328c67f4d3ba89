// room_scenario_test.cpp -- the server and three clients in one process, on the memory transport and on ENet.
#include <algorithm>

#include "net/protocol/auth_token.h"
#include "tests/support/room_fixture.h"

namespace net::testing {
namespace {

using namespace net::client;

// Searches the newest list the client received. Null means either that no list has come yet or
// that the room is not in it, so a caller waiting for a room to vanish must have seen it listed
// before. The pointer leads into the stored event, so polling code looks it up afresh each time.
const RoomListEntry* FindListed(const TestClient& c, const std::string& room) {
    const auto* list = c.Last<RoomListEvent>();
    if (list == nullptr) {
        return nullptr;
    }
    for (const auto& r : list->rooms) {
        if (r.name == room) {
            return &r;
        }
    }
    return nullptr;
}

// Keeps the order of the session's player list; callers compare it with ascending actor numbers,
// so both order and content are checked.
std::vector<std::int32_t> Actors(const ClientSession& s) {
    std::vector<std::int32_t> out;
    for (const auto& p : s.Players()) {
        out.push_back(p.actor);
    }
    return out;
}

// Plays whole room stories with a server and its clients in one process: creating, listing and
// joining, mastership, objects and their owners, calls, streams, properties and sign-in. A test
// acts through one client's session and then reads the events and the room copy of the others,
// which shows what the server passed on. Actor numbers follow the order of joining, so the creator
// is 1 and first master. Where the server should ignore something, the test settles before it
// checks that nothing changed.
class RoomScenario : public RoomFixture {};

TEST_P(RoomScenario, CreateListJoinLeave) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    TestClient& c = Join("carol");

    CreateRoom(a, "Alice's island", GameRoomOptions(8));
    EXPECT_TRUE(a->IsMasterClient());
    EXPECT_EQ(a->LocalActor(), 1);
    EXPECT_EQ(a.Count<CreatedRoomEvent>(), 1u);
    // As<T>() yields null when the value holds another type, so this checks that the property is
    // an integer as well.
    EXPECT_EQ(a->Room().properties.Find("MI")->As<std::int32_t>() != nullptr, true);

    // The lobby sees the room with only its listed keys.
    ASSERT_TRUE(StepUntil([&] { return FindListed(b, "Alice's island") != nullptr; }));
    const RoomListEntry* listed = FindListed(b, "Alice's island");
    EXPECT_EQ(listed->playerCount, 1);
    EXPECT_EQ(listed->maxPlayers, 8);
    EXPECT_TRUE(listed->isOpen);
    EXPECT_FALSE(listed->hasPassword);
    // MI is set in the room, as alice's own copy just showed, but it is not a listed key and so
    // stays out of the lobby.
    EXPECT_EQ(listed->listedProperties.Find("MI"), nullptr);
    ASSERT_NE(listed->listedProperties.Find("C0"), nullptr);
    EXPECT_EQ(*listed->listedProperties.Find("C0")->As<std::string>(), "Island");
    EXPECT_EQ(*listed->listedProperties.Find("PVP")->As<bool>(), true);

    JoinRoom(b, "Alice's island");
    EXPECT_EQ(b->LocalActor(), 2);
    EXPECT_EQ(b->MasterActor(), 1);
    // Only the creator gets the created event; a player who joins gets the joined event alone.
    EXPECT_EQ(b.Count<CreatedRoomEvent>(), 0u);
    EXPECT_EQ(*b->Room().properties.Find("MI")->As<std::int32_t>(), 2);  // members see every property
    ASSERT_TRUE(WaitFor<PlayerEnteredEvent>(a));
    EXPECT_EQ(a.Last<PlayerEnteredEvent>()->actor, 2);
    EXPECT_EQ(Actors(*a.session), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(a->FindPlayer(2)->nickname, "Nick-bob");
    EXPECT_EQ(a->FindPlayer(2)->userId, "bob");

    // The lobby's list follows the player count.
    ASSERT_TRUE(StepUntil([&] {
        const auto* r = FindListed(c, "Alice's island");
        return r != nullptr && r->playerCount == 2;
    }));

    ASSERT_TRUE(b->LeaveRoom());
    ASSERT_TRUE(WaitFor<LeftRoomEvent>(b));
    EXPECT_EQ(b->State(), SessionState::Connected);
    ASSERT_TRUE(WaitFor<PlayerLeftEvent>(a));
    EXPECT_EQ(Actors(*a.session), (std::vector<std::int32_t>{1}));

    // The last one out closes the room.
    ASSERT_TRUE(a->LeaveRoom());
    ASSERT_TRUE(WaitFor<LeftRoomEvent>(a));
    // Null is proof of removal here, because carol has already received a list with this room in
    // it.
    ASSERT_TRUE(StepUntil([&] { return FindListed(c, "Alice's island") == nullptr; }));
    EXPECT_EQ(m_server->RoomCount(), 0u);

    // Rejoining the lobby after a room needs no new connection.
    ASSERT_TRUE(b->JoinLobby(Lobby));
    // The first lobby event dates from signing in, so the second one belongs to this call, while
    // the count of connections stays at one.
    ASSERT_TRUE(WaitFor<JoinedLobbyEvent>(b, 2));
    EXPECT_EQ(b.Count<ConnectedEvent>(), 1u);
}

TEST_P(RoomScenario, EmptyNameGetsAGeneratedUniqueOne) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    // Both rooms exist at the same time, so the server must pick two different names for the same
    // empty request.
    CreateRoom(a, "");
    CreateRoom(b, "");
    EXPECT_FALSE(a->Room().name.empty());
    EXPECT_NE(a->Room().name, b->Room().name);
}

TEST_P(RoomScenario, JoinRefusalsCarryTheirCodeAndMessage) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    TestClient& c = Join("carol");
    // With a limit of one the creator alone fills the room.
    CreateRoom(a, "tiny", GameRoomOptions(1));
    RoomOptions closed = GameRoomOptions(8);
    closed.isOpen = false;
    CreateRoom(b, "closed", closed);

    struct Case {
        const char* name;
        const char* room;
        bool create;
        ErrorCode code;
        const char* message;
    };
    // Each row meets one obstacle. Creating under the name of a full room reports the name as
    // taken, not the room as full.
    const Case cases[] = {
        {"full", "tiny", false, ErrorCode::GameFull, "Game full"},
        {"closed", "closed", false, ErrorCode::GameClosed, "Game closed"},
        {"unknown", "nowhere", false, ErrorCode::GameDoesNotExist, "Game does not exist"},
        {"name taken", "tiny", true, ErrorCode::GameNameTaken, ErrorMessage(ErrorCode::GameNameTaken)},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Carol makes all the attempts, so her failures add up; each case waits for one more than
        // she had before.
        const std::size_t joinFails = c.Count<JoinFailedEvent>();
        const std::size_t createFails = c.Count<CreateFailedEvent>();
        if (k.create) {
            ASSERT_TRUE(c->CreateRoom(k.room, GameRoomOptions()));
            ASSERT_TRUE(WaitFor<CreateFailedEvent>(c, createFails + 1));
            EXPECT_EQ(c.Last<CreateFailedEvent>()->code, k.code);
            EXPECT_EQ(c.Last<CreateFailedEvent>()->message, k.message);
        } else {
            ASSERT_TRUE(c->JoinRoom(k.room));
            ASSERT_TRUE(WaitFor<JoinFailedEvent>(c, joinFails + 1));
            EXPECT_EQ(c.Last<JoinFailedEvent>()->code, k.code);
            EXPECT_EQ(c.Last<JoinFailedEvent>()->message, k.message);
        }
        // A refusal leaves the client in the lobby, ready for the next attempt without joining it
        // again.
        EXPECT_EQ(c->State(), SessionState::InLobby);
    }
    EXPECT_EQ(c.Count<JoinedRoomEvent>(), 0u);
}

TEST_P(RoomScenario, PasswordIsCheckedByTheServerAndNeverListed) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    const std::string digest = "5f4dcc3b5aa765d61d8327deb882cf99";
    CreateRoom(a, "locked", GameRoomOptions(), digest);

    ASSERT_TRUE(StepUntil([&] { return FindListed(b, "locked") != nullptr; }));
    const RoomListEntry* listed = FindListed(b, "locked");
    EXPECT_TRUE(listed->hasPassword);
    // Goes through all listed values instead of one known key, so the digest would be found under
    // any name. Values that are not text give null and pass.
    for (const auto& e : listed->listedProperties.entries) {
        const std::string* text = e.value.As<std::string>();
        EXPECT_TRUE(text == nullptr || *text != digest) << e.key;
    }

    ASSERT_TRUE(b->JoinRoom("locked", "00000000000000000000000000000000"));
    ASSERT_TRUE(WaitFor<JoinFailedEvent>(b));
    EXPECT_EQ(b.Last<JoinFailedEvent>()->code, ErrorCode::WrongPassword);
    EXPECT_EQ(b.Last<JoinFailedEvent>()->message, "Wrong password");
    // Leaving the password out gets the same code as a wrong one.
    ASSERT_TRUE(b->JoinRoom("locked", ""));
    ASSERT_TRUE(WaitFor<JoinFailedEvent>(b, 2));
    EXPECT_EQ(b.Last<JoinFailedEvent>()->code, ErrorCode::WrongPassword);

    JoinRoom(b, "locked", digest);
    EXPECT_TRUE(b->Room().hasPassword);
    // A random join never lands in a protected room.
    TestClient& c = Join("carol");
    // The locked room is the only one on the server and still has space, so NoMatchFound shows
    // that it was passed over for its password.
    ASSERT_TRUE(c->JoinRandomRoom(false));
    ASSERT_TRUE(WaitFor<JoinFailedEvent>(c));
    EXPECT_EQ(c.Last<JoinFailedEvent>()->code, ErrorCode::NoMatchFound);
}

TEST_P(RoomScenario, MasterIsHandedOverOnlyByTheMasterAndMigratesToTheLowestActor) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    TestClient& c = Join("carol");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    JoinRoom(c, "room");

    // Bob is not master: his hand-over is ignored.
    ASSERT_TRUE(b->SetMasterClient(2));
    Settle();
    EXPECT_EQ(a.Count<MasterSwitchedEvent>(), 0u);
    EXPECT_EQ(c->MasterActor(), 1);

    ASSERT_TRUE(a->SetMasterClient(3));
    for (TestClient* x : {&a, &b, &c}) {
        ASSERT_TRUE(WaitFor<MasterSwitchedEvent>(*x));
        EXPECT_EQ(x->Last<MasterSwitchedEvent>()->newMaster, 3);
        EXPECT_EQ(x->Last<MasterSwitchedEvent>()->previousMaster, 1);
    }
    EXPECT_TRUE(c->IsMasterClient());

    // The former master's word no longer counts.
    ASSERT_TRUE(a->SetMasterClient(2));
    Settle();
    EXPECT_EQ(b->MasterActor(), 3);

    // Actors 1 and 2 remain when the master with number 3 goes, so mastership falls to 1. For bob
    // this is the second switch.
    ASSERT_TRUE(c->LeaveRoom());
    ASSERT_TRUE(WaitFor<MasterSwitchedEvent>(b, 2));
    EXPECT_EQ(b.Last<MasterSwitchedEvent>()->newMaster, 1);
    // The wait above ends as soon as bob knows. Alice may hear of it a step later, so she is
    // either master already or waits for her own second event.
    EXPECT_TRUE(a->IsMasterClient() || (WaitFor<MasterSwitchedEvent>(a, 2) && a->IsMasterClient()));
}

TEST_P(RoomScenario, LateJoinerGetsBufferedObjectsInOrderWithoutDestroyedOnes) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    const std::uint32_t chair =
        SpawnOn(a, Object("Props/Chair", {std::int32_t{4}, std::int32_t{2}, std::int32_t{0}}, true));
    const std::uint32_t lamp =
        SpawnOn(a, Object("Props/Lamp", {std::int32_t{4}, std::int32_t{3}, std::int32_t{1}}, true));
    // Without the room flag the character belongs to alice, whereas the chair and the lamp belong
    // to the room.
    const std::uint32_t hero = SpawnOn(a, Object("Character", {std::int32_t{5}}));
    EXPECT_GE(chair, FirstInstantiatedViewId);
    EXPECT_LT(chair, lamp);
    EXPECT_LT(lamp, hero);
    // Bob is not in the room yet, so he can get this call only from the buffer.
    ASSERT_TRUE(a->SendRpc(hero, "UpdateHealthRPC", {75.0f}, RpcTarget::Others, 0, true));
    // The lamp was created between the two objects that stay, so its removal also tests that the
    // order of the rest is kept.
    ASSERT_TRUE(a->Destroy(lamp));
    ASSERT_TRUE(WaitFor<DestroyEvent>(a));
    Settle();

    JoinRoom(b, "room");
    // Waits for the least that must arrive, then settles so that anything extra, such as the lamp,
    // would break the exact counts below.
    ASSERT_TRUE(StepUntil([&] { return b.Count<InstantiateEvent>() >= 2 && b.Count<RpcEvent>() >= 1; }));
    Settle();
    const auto created = b.All<InstantiateEvent>();
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].viewId, chair);
    EXPECT_EQ(created[0].data.resource, "Props/Chair");
    // Owner 0 stands for the room itself; the creator is still recorded as alice.
    EXPECT_EQ(created[0].owner, 0);
    EXPECT_EQ(created[0].creator, 1);
    EXPECT_TRUE(created[0].data.roomObject);
    EXPECT_EQ(created[0].data.data, (ValueArray{std::int32_t{4}, std::int32_t{2}, std::int32_t{0}}));
    EXPECT_EQ(created[0].data.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(created[1].viewId, hero);
    EXPECT_EQ(created[1].owner, 1);
    EXPECT_EQ(created[1].data.data, (ValueArray{std::int32_t{5}}));
    // Bob did not ask for this object, so the event carries no request id for him to match.
    EXPECT_EQ(created[1].requestId, 0u);
    const auto rpcs = b.All<RpcEvent>();
    ASSERT_EQ(rpcs.size(), 1u);
    EXPECT_EQ(rpcs[0].method, "UpdateHealthRPC");
    EXPECT_EQ(rpcs[0].sender, 1);
    // The joined-room event comes before the objects it carries.
    const auto joinedAt = std::find_if(b.events.begin(), b.events.end(), [](const SessionEvent& e) {
        return std::holds_alternative<JoinedRoomEvent>(e);
    });
    const auto firstObject = std::find_if(b.events.begin(), b.events.end(), [](const SessionEvent& e) {
        return std::holds_alternative<InstantiateEvent>(e);
    });
    // Had the joined event not come, its iterator would be the end and this check would fail. That
    // objects arrived is already known from the size check above.
    EXPECT_LT(joinedAt, firstObject);
}

TEST_P(RoomScenario, PlayerObjectsGoWithTheirPlayerRoomObjectsStay) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    const std::uint32_t crate =
        SpawnOn(a, Object("Props/Crate", {std::int32_t{1}, std::int32_t{0}, std::int32_t{1}}, true));
    const std::uint32_t alice = SpawnOn(a, Object("Character", {std::int32_t{0}}));
    const std::uint32_t bob = SpawnOn(b, Object("Character", {std::int32_t{1}}));

    // Only the owner destroys a player object; a room object only the master.
    ASSERT_TRUE(b->Destroy(alice));
    ASSERT_TRUE(b->Destroy(crate));
    Settle();
    EXPECT_EQ(a.Count<DestroyEvent>(), 0u);

    ASSERT_TRUE(a->LeaveRoom());
    // The first destruction is waited for; settling afterwards gives a wrong second one time to
    // appear.
    ASSERT_TRUE(WaitFor<DestroyEvent>(b));
    Settle();
    const auto destroyed = b.All<DestroyEvent>();
    ASSERT_EQ(destroyed.size(), 1u);
    EXPECT_EQ(destroyed[0].viewId, alice);
    ASSERT_NE(b->FindView(crate), nullptr);
    EXPECT_EQ(b->FindView(crate)->owner, 0);
    EXPECT_TRUE(b->IsMasterClient());
    // The owner stays 0 when the master changes. The controller is worked out from it: for a room
    // object it is the current master, now bob.
    EXPECT_EQ(b->Controller(crate), 2);  // the room's objects follow the new master
    EXPECT_NE(b->FindView(bob), nullptr);

    TestClient& c = Join("carol");
    JoinRoom(c, "room");
    // The crate outlives its creator in the buffer too: carol receives it although alice is gone,
    // but not alice's character.
    ASSERT_TRUE(WaitFor<InstantiateEvent>(c, 2));
    Settle();
    const auto seen = c.All<InstantiateEvent>();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].viewId, crate);
    EXPECT_EQ(seen[1].viewId, bob);
}

TEST_P(RoomScenario, OwnershipTakeoverRequestAndTransferBackToTheRoom) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    TestClient& c = Join("carol");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    JoinRoom(c, "room");
    // The three objects differ in how a request is treated: Takeover grants it at once, Fixed
    // ignores it, and Request only passes it on to the owner.
    const std::uint32_t car = SpawnOn(a, Object("Vehicles/Car", {}, true, OwnershipOption::Takeover));
    const std::uint32_t wall = SpawnOn(a, Object("Buildings/Wall", {}, true, OwnershipOption::Fixed));
    const std::uint32_t boat = SpawnOn(a, Object("Vehicles/Boat", {}, false, OwnershipOption::Request));
    ASSERT_TRUE(WaitFor<InstantiateEvent>(c, 3));

    ASSERT_TRUE(b->RequestOwnership(car));
    ASSERT_TRUE(b->RequestOwnership(wall));
    ASSERT_TRUE(c->RequestOwnership(boat));
    ASSERT_TRUE(WaitFor<OwnershipChangedEvent>(c));
    ASSERT_TRUE(WaitFor<OwnershipRequestEvent>(a));
    Settle();
    auto changes = c.All<OwnershipChangedEvent>();
    ASSERT_EQ(changes.size(), 1u);  // the fixed wall stays with the room
    EXPECT_EQ(changes[0].viewId, car);
    EXPECT_EQ(changes[0].newOwner, 2);
    EXPECT_EQ(changes[0].previousOwner, 0);
    EXPECT_EQ(c->FindView(car)->owner, 2);
    EXPECT_EQ(a.Last<OwnershipRequestEvent>()->viewId, boat);
    EXPECT_EQ(a.Last<OwnershipRequestEvent>()->requester, 3);
    // Asking moved nothing: the boat is still alice's until she transfers it herself.
    EXPECT_EQ(c->FindView(boat)->owner, 1);

    // Someone who is neither owner nor master cannot move it; the driver hands it back to the room.
    ASSERT_TRUE(c->TransferOwnership(car, 3));
    ASSERT_TRUE(b->TransferOwnership(car, 0));
    ASSERT_TRUE(WaitFor<OwnershipChangedEvent>(a, 2));
    Settle();
    EXPECT_EQ(a.Count<OwnershipChangedEvent>(), 2u);
    EXPECT_EQ(a.Last<OwnershipChangedEvent>()->newOwner, 0);
    EXPECT_EQ(a->FindView(car)->owner, 0);
    // With the owner back at 0, control returns to the master.
    EXPECT_EQ(a->Controller(car), 1);

    // The owner of the requested boat answers by transferring it.
    ASSERT_TRUE(a->TransferOwnership(boat, 3));
    // Carol's third change: the car went to bob, then back to the room, and now the boat comes to
    // her.
    ASSERT_TRUE(WaitFor<OwnershipChangedEvent>(c, 3));
    EXPECT_EQ(c->FindView(boat)->owner, 3);
}

TEST_P(RoomScenario, RpcTargetsAndTheServerStampedSender) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    TestClient& c = Join("carol");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    JoinRoom(c, "room");
    Settle();
    constexpr std::uint32_t GameEngineView = 1;  // a scene view

    struct Case {
        const char* name;
        RpcTarget target;
        std::int32_t targetActor;
        std::vector<int> receivers;  // 0 alice, 1 bob, 2 carol; bob sends
    };
    // A call to an absent player is accepted by the session and then reaches nobody, not even the
    // sender.
    const Case cases[] = {
        {"all", RpcTarget::All, 0, {0, 1, 2}},       {"others", RpcTarget::Others, 0, {0, 2}},
        {"master", RpcTarget::Master, 0, {0}},       {"one player", RpcTarget::Player, 3, {2}},
        {"absent player", RpcTarget::Player, 9, {}},
    };
    // The order must match the indexes in receivers, which start at 0 while actor numbers start at
    // 1.
    TestClient* clients[] = {&a, &b, &c};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        std::size_t before[3];
        for (int i = 0; i < 3; ++i) {
            before[i] = clients[i]->Count<RpcEvent>();
        }
        ASSERT_TRUE(b->SendRpc(GameEngineView, "DisplayMessageRPC", {std::string(k.name), false}, k.target,
                               k.targetActor));
        // Some cases expect no delivery at all, so there is no event to wait for.
        Settle();
        for (int i = 0; i < 3; ++i) {
            const bool expected = std::find(k.receivers.begin(), k.receivers.end(), i) != k.receivers.end();
            EXPECT_EQ(clients[i]->Count<RpcEvent>() - before[i], expected ? 1u : 0u) << clients[i]->name;
            if (expected) {
                const RpcEvent* rpc = clients[i]->Last<RpcEvent>();
                EXPECT_EQ(rpc->sender, 2);
                EXPECT_EQ(rpc->method, "DisplayMessageRPC");
                EXPECT_EQ(*rpc->parameters[0].As<std::string>(), k.name);
            }
        }
    }

    // A forged sender is overwritten with the real one.
    RpcMessage forged;
    forged.target = RpcTarget::Others;
    forged.sender = 1;  // claims to be the master
    forged.viewId = GameEngineView;
    forged.method = "KickRPC";
    std::vector<std::uint8_t> packet;
    ASSERT_TRUE(AppendMessage(packet, forged));
    const std::size_t before = c.Count<RpcEvent>();
    ASSERT_TRUE(b->SendRaw(Channel::Reliable, packet));
    ASSERT_TRUE(WaitFor<RpcEvent>(c, before + 1));
    EXPECT_EQ(c.Last<RpcEvent>()->method, "KickRPC");
    EXPECT_EQ(c.Last<RpcEvent>()->sender, 2);
}

TEST_P(RoomScenario, StreamsAreRelayedOnlyFromTheController) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    TestClient& c = Join("carol");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    JoinRoom(c, "room");
    const std::uint32_t hero = SpawnOn(a, Object("Character", {std::int32_t{0}}));
    const std::uint32_t crate = SpawnOn(a, Object("Props/Crate", {}, true));
    ASSERT_TRUE(WaitFor<InstantiateEvent>(c, 2));

    // Mixes several value types, so comparing the whole array also checks that relaying leaves
    // them intact.
    const ValueArray pose{Vec3{1, 2, 3}, Quat{0, 0, 0, 1}, 0.5f, true};
    // Unreliable: send a few rounds so one arrives even if a datagram is lost.
    for (int round = 0; round < 5; ++round) {
        ASSERT_TRUE(a->SendStream(hero, pose));   // the owner
        ASSERT_TRUE(b->SendStream(hero, pose));   // not his
        ASSERT_TRUE(b->SendStream(crate, pose));  // a room object, and bob is not master
        ASSERT_TRUE(a->SendStream(crate, pose));  // the master controls the room's objects
        StepFrames(5);
    }
    Settle();
    for (TestClient* x : {&b, &c}) {
        const auto streams = x->All<StreamEvent>();
        ASSERT_FALSE(streams.empty()) << x->name;
        // Both objects are controlled by alice, so whatever view a stream is for, its sender must
        // be 1; a relayed stream of bob's would show 2 at carol.
        for (const auto& s : streams) {
            EXPECT_EQ(s.sender, 1) << x->name;
            EXPECT_EQ(s.values, pose);
        }
    }
    // Alice sends the only valid streams and does not get them back, so anything that reaches her
    // is a failure.
    for (const auto& s : a.All<StreamEvent>()) {
        ADD_FAILURE() << "alice got a stream for view " << s.viewId << " from " << s.sender;
    }
}

TEST_P(RoomScenario, StreamsHeldForTheirOwnSendTickStillArrive) {
    server::ServerSettings settings = DefaultSettings();
    // Streams now go out on a tick of their own, which is the path this test is about.
    settings.streamSendIntervalMs = 40;
    StartServer(settings);
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    const std::uint32_t hero = SpawnOn(a, Object("Character", {}));
    ASSERT_TRUE(WaitFor<InstantiateEvent>(b));
    // One stream and nothing after it: it must not wait for more traffic to carry it.
    for (int i = 0; i < 3 && b.Count<StreamEvent>() == 0; ++i) {
        ASSERT_TRUE(a->SendStream(hero, {Vec3{4, 5, 6}}));
        StepUntil([&] { return b.Count<StreamEvent>() > 0; }, 500);
    }
    ASSERT_GT(b.Count<StreamEvent>(), 0u);
    EXPECT_EQ(b.Last<StreamEvent>()->values, (ValueArray{Vec3{4, 5, 6}}));
    // Reliable traffic is not held back with the streams.
    ASSERT_TRUE(a->SendRpc(hero, "SetAimModeRPC", {true}, RpcTarget::Others));
    ASSERT_TRUE(WaitFor<RpcEvent>(b));
}

TEST_P(RoomScenario, LevelLoadedByTheMasterReachesJoiners) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    TestClient& c = Join("carol");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    // The level is -1 until the master loads one.
    EXPECT_EQ(b->Room().level, -1);

    ASSERT_TRUE(b->LoadLevel(5));  // not master: ignored by the server
    ASSERT_TRUE(a->LoadLevel(2));
    ASSERT_TRUE(WaitFor<LevelLoadedEvent>(b));
    Settle();
    EXPECT_EQ(b.Count<LevelLoadedEvent>(), 1u);
    EXPECT_EQ(b.Last<LevelLoadedEvent>()->level, 2);
    EXPECT_EQ(b.Last<LevelLoadedEvent>()->byActor, 1);
    // Zero also shows that bob's ignored load of level 5 did not reach alice.
    EXPECT_EQ(a.Count<LevelLoadedEvent>(), 0u);  // the master loads it himself

    JoinRoom(c, "room");
    // Carol learns the level from the room state she gets on joining, without a separate load.
    EXPECT_EQ(c->Room().level, 2);
}

TEST_P(RoomScenario, PropertiesNicknameAndScoreReachEveryone) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room", GameRoomOptions());
    JoinRoom(b, "room");

    TextTable skin;
    skin.Set("skin", std::int32_t{3});
    ASSERT_TRUE(b->SetPlayerProperties(skin));
    ASSERT_TRUE(b->SetScore(100));
    ASSERT_TRUE(b->SetNickname("Bobby"));
    TextTable roomChange;
    roomChange.Set("C0", "Desert");
    // A null value removes the key: after alice's change PV can no longer be found, while C0 is
    // replaced.
    roomChange.Set("PV", nullptr);
    // Alice sends the same table further down, so the sender alone makes the difference between
    // ignored and applied.
    ASSERT_TRUE(b->SetRoomProperties(roomChange));  // not master: ignored
    ASSERT_TRUE(WaitFor<NicknameChangedEvent>(a));
    Settle();
    EXPECT_EQ(a.Count<RoomPropertiesChangedEvent>(), 0u);
    const Player* bob = a->FindPlayer(2);
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(*bob->properties.Find("skin")->As<std::int32_t>(), 3);
    EXPECT_EQ(bob->score, 100);
    EXPECT_EQ(bob->nickname, "Bobby");

    ASSERT_TRUE(a->SetRoomProperties(roomChange));
    ASSERT_TRUE(a->SetRoomFlags(false, std::nullopt));
    // The properties and the flags are two calls and give one event each, so both have been
    // applied once the second arrives.
    ASSERT_TRUE(WaitFor<RoomPropertiesChangedEvent>(b, 2));
    EXPECT_EQ(*b->Room().properties.Find("C0")->As<std::string>(), "Desert");
    EXPECT_EQ(b->Room().properties.Find("PV"), nullptr);
    EXPECT_FALSE(b->Room().isOpen);
    EXPECT_EQ(b.Last<RoomPropertiesChangedEvent>()->sender, 1);
}

TEST_P(RoomScenario, AuthenticationRefusesBadTokensAndOpenModeNeedsItsSwitch) {
    struct Case {
        const char* name;
        server::AuthMode mode;
        bool allowOpen;
        std::string username;
        std::string token;
        bool accepted;
    };
    // The token is tied to a name and an expiry time, here 60 past the test's fixed time, and
    // signed with the key the server is expected to know.
    const std::string good = SignToken({"dave", TestUnixTime + 60}, TestTokenKey);
    // Each bad token row spoils one thing: the signing key, the expiry, one step before the test
    // time, the name it is used with, or the format.
    const Case cases[] = {
        {"valid token", server::AuthMode::Token, false, "dave", good, true},
        {"forged signature", server::AuthMode::Token, false, "dave",
         SignToken({"dave", TestUnixTime + 60}, "other"), false},
        {"expired", server::AuthMode::Token, false, "dave",
         SignToken({"dave", TestUnixTime - 1}, TestTokenKey), false},
        {"someone else's token", server::AuthMode::Token, false, "eve", good, false},
        {"garbage token", server::AuthMode::Token, false, "dave", "not-a-token", false},
        {"open mode not switched on", server::AuthMode::Open, false, "anyone", "", false},
        {"open mode switched on", server::AuthMode::Open, true, "anyone", "", true},
        {"open mode still needs a name", server::AuthMode::Open, true, "", "", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        server::ServerSettings settings = DefaultSettings();
        settings.auth.mode = k.mode;
        settings.auth.allowOpenMode = k.allowOpen;
        // An empty result means that the settings are acceptable. Only open mode without its
        // switch is reported, and the server is still started with it to show that sign-in refuses
        // as well.
        EXPECT_EQ(server::ValidateSettings(settings).empty(),
                  k.mode == server::AuthMode::Token || k.allowOpen);
        StartServer(settings);
        TestClient& c = NewClient("x");
        // The name given here is the one that is checked; the x above is just the test's label for
        // the client.
        Connect(c, k.username, k.token);
        // Waits for either outcome, so a wrong verdict fails the checks below at once instead of
        // running into the time limit.
        ASSERT_TRUE(StepUntil([&] { return c.Count<ConnectedEvent>() + c.Count<DisconnectedEvent>() > 0; }));
        if (k.accepted) {
            EXPECT_EQ(c.Count<ConnectedEvent>(), 1u);
            EXPECT_EQ(c->UserId(), k.username);
        } else {
            // A failed sign-in is reported first as such and also ends the connection, unlike a
            // refused call inside a room.
            EXPECT_EQ(c.Count<AuthFailedEvent>(), 1u);
            ASSERT_EQ(c.Count<DisconnectedEvent>(), 1u);
            EXPECT_EQ(c.Last<DisconnectedEvent>()->cause, DisconnectReason::AuthFailed);
        }
    }
}

TEST_P(RoomScenario, ExternalCheckDecidesTheIdentity) {
    server::ServerSettings settings = DefaultSettings();
    settings.auth.mode = server::AuthMode::External;
    // The verdict holds whether the user is accepted and the id he gets. For frank only
    // ticket-frank matches, so ticket-gina is turned down.
    settings.auth.externalCheck = [](std::string_view user, std::string_view token) {
        return server::AuthVerdict{token == "ticket-" + std::string(user), "acct:" + std::string(user)};
    };
    StartServer(settings);
    TestClient& good = NewClient("good");
    Connect(good, "frank", "ticket-frank");
    TestClient& bad = NewClient("bad");
    Connect(bad, "frank", "ticket-gina");
    ASSERT_TRUE(WaitFor<ConnectedEvent>(good));
    ASSERT_TRUE(WaitFor<AuthFailedEvent>(bad));
    // The session takes over the id from the verdict, not the name typed at sign-in.
    EXPECT_EQ(good->UserId(), "acct:frank");
}

INSTANTIATE_TEST_SUITE_P(Transports, RoomScenario,
                         ::testing::Values(TransportKind::Memory, TransportKind::Enet), TransportName);

}  // namespace
}  // namespace net::testing

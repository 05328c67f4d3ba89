// room_rules_test.cpp -- what the server enforces for the game: RPC method ids and policies, removal of a
// player, refused instantiations, and the byte budget a busy master lives within.
#include <set>

#include "tests/support/room_fixture.h"

namespace net::testing {
namespace {

using namespace net::client;

// Puts a server and up to three clients in one process and judges the server by the events each
// client collects, the sessions' state and the server's counters. Calls on a client mostly return
// true once sent, so a refusal shows up as a later event or as nothing at all. Tests therefore
// wait for what must arrive, and call Settle() before counting what must not. Case tables run top
// to bottom in one shared room, so their rows compare counts with those taken just before the
// call.
class RoomRules : public RoomFixture {};

// Returns the names in the session's own order, which matters to callers: the first name in the
// table goes with method id 1.
std::vector<std::string> Methods(const ClientSession& s) {
    return s.Model().methods.Names();
}

TEST_P(RoomRules, MethodNamesTravelOnceAndLateJoinersGetTheTable) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    // The number given to WaitFor is a running total, not an increment: the rounds wait for 1, 2
    // and 3 events, so the next call starts only after the previous one has arrived.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a->SendRpc(1, "DisplayMessageRPC", {std::int32_t{i}}, RpcTarget::Others));
        ASSERT_TRUE(WaitFor<RpcEvent>(b, static_cast<std::size_t>(i) + 1));
    }
    // The last argument asks the server to buffer the call for later joiners. With RpcTarget::All
    // the sender gets it too, which makes it bob's fourth event but alice's first.
    ASSERT_TRUE(b->SendRpc(1, "HitRPC", {1.5f}, RpcTarget::All, 0, true));
    ASSERT_TRUE(WaitFor<RpcEvent>(a));
    ASSERT_TRUE(WaitFor<RpcEvent>(b, 4));

    // Names stand in order of first use, and both the caller and the receiver of a method must end
    // up with the same table.
    const std::vector<std::string> table{"DisplayMessageRPC", "HitRPC"};
    EXPECT_EQ(Methods(*a.session), table);
    EXPECT_EQ(Methods(*b.session), table);
    const auto got = b.All<RpcEvent>();
    EXPECT_EQ(got[2].method, "DisplayMessageRPC");
    EXPECT_EQ(got[2].methodId, 1u);
    EXPECT_EQ(got[3].method, "HitRPC");

    // After the first call the name no longer travels: the RPC frame is smaller than the first one.
    RpcMessage byName;
    byName.method = "DisplayMessageRPC";
    RpcMessage byId;
    byId.methodId = 1;
    std::vector<std::uint8_t> first, later;
    AppendMessage(first, byName);
    AppendMessage(later, byId);
    // The name has 17 characters, so sending an id in its place must save more than ten bytes.
    EXPECT_LT(later.size() + 10, first.size());

    TestClient& c = Join("carol");
    JoinRoom(c, "room");
    // Settling instead of waiting for one event lets a wrongly replayed DisplayMessageRPC show up
    // in the count; those three calls were not buffered.
    Settle();
    EXPECT_EQ(Methods(*c.session), table);
    ASSERT_EQ(c.Count<RpcEvent>(), 1u);  // the buffered HitRPC, named from the table it got first
    EXPECT_EQ(c.Last<RpcEvent>()->method, "HitRPC");
}

TEST_P(RoomRules, PoliciesDecideSenderAndTargetAndViolationsAreDroppedNotDisconnected) {
    RoomOptions options;
    // Each entry holds the method, who may send it, a mask of allowed targets, and the rate with
    // its burst. Zeros in the last two do not block a call, as the delivered cases show.
    options.rpcPolicies = {
        {"KickMeRPC", RpcSenders::Anyone, RpcTargetMaster, 0, 0},
        {"SetTimeRPC", RpcSenders::Master, RpcTargetsAny, 0, 0},
        {"FireRPC", RpcSenders::ViewOwner, RpcTargetOthers, 0, 0},
    };
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    TestClient& c = Join("carol");
    CreateRoom(a, "room", options);
    JoinRoom(b, "room");
    JoinRoom(c, "room");
    // The gun belongs to bob while alice is master, so a ViewOwner policy can be told apart from a
    // master's right.
    const std::uint32_t bobsGun = SpawnOn(b, Object("Weapon", {}));
    ASSERT_TRUE(WaitFor<InstantiateEvent>(c));

    struct Case {
        const char* name;
        TestClient* sender;
        std::uint32_t view;
        const char* method;
        RpcTarget target;
        bool buffered;
        bool delivered;
        RpcRefusal refusal;
    };
    // Buffering is checked against the target mask as well: FireRPC to Others passes, but the same
    // call buffered is refused with the reason Target. WaveRPC has no policy and may be buffered.
    const Case cases[] = {
        {"kick to the master", &b, 1, "KickMeRPC", RpcTarget::Master, false, true, RpcRefusal::None},
        {"kick to everyone", &b, 1, "KickMeRPC", RpcTarget::All, false, false, RpcRefusal::Target},
        {"master-only by the master", &a, 1, "SetTimeRPC", RpcTarget::Others, false, true, RpcRefusal::None},
        {"master-only by another", &c, 1, "SetTimeRPC", RpcTarget::Others, false, false, RpcRefusal::Sender},
        {"owner's view by the owner", &b, bobsGun, "FireRPC", RpcTarget::Others, false, true,
         RpcRefusal::None},
        {"owner's view by the master", &a, bobsGun, "FireRPC", RpcTarget::Others, false, false,
         RpcRefusal::Sender},
        {"owner's view, buffered", &b, bobsGun, "FireRPC", RpcTarget::Others, true, false,
         RpcRefusal::Target},
        {"no policy: anything goes", &c, 1, "WaveRPC", RpcTarget::All, true, true, RpcRefusal::None},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // Lets deliveries from the previous case drain first, or they would be counted as this
        // case's.
        Settle();
        std::size_t before = 0;
        for (TestClient* x : {&a, &b, &c}) {
            before += x->Count<RpcEvent>();
        }
        const std::size_t refusedBefore = k.sender->Count<RpcRefusedEvent>();
        ASSERT_TRUE((*k.sender)->SendRpc(k.view, k.method, {std::int32_t{7}}, k.target, 0, k.buffered));
        Settle();
        // The sum over all three clients tells whether anybody got the call, not who did.
        std::size_t after = 0;
        for (TestClient* x : {&a, &b, &c}) {
            after += x->Count<RpcEvent>();
        }
        EXPECT_EQ(after > before, k.delivered);
        if (k.delivered) {
            EXPECT_EQ(k.sender->Count<RpcRefusedEvent>(), refusedBefore);
        } else {
            ASSERT_EQ(k.sender->Count<RpcRefusedEvent>(), refusedBefore + 1);
            EXPECT_EQ(k.sender->Last<RpcRefusedEvent>()->reason, k.refusal);
            EXPECT_EQ(k.sender->Last<RpcRefusedEvent>()->method, k.method);
        }
    }
    for (TestClient* x : {&a, &b, &c}) {
        EXPECT_EQ(x->Count<DisconnectedEvent>(), 0u) << x->name;
    }
    // Four of the eight cases expect a refusal; a new refused case must raise this number.
    EXPECT_EQ(m_server->Stats().rpcsRefused, 4u);
}

TEST_P(RoomRules, ServerPoliciesWinOverTheRoomsAndRatesHoldPerSender) {
    server::ServerSettings settings = DefaultSettings();
    // Allows a burst of 3 and excludes buffering, because only the All and Others bits are set in
    // the mask.
    settings.rpcPolicies = {{"ChatRPC", RpcSenders::Anyone, RpcTargetAll | RpcTargetOthers, 2, 3}};
    StartServer(settings);
    RoomOptions lax;
    lax.rpcPolicies = {{"ChatRPC", RpcSenders::Anyone, RpcTargetsAny, 0, 0}};  // a creator's attempt
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room", lax);
    JoinRoom(b, "room");
    // Ten at once: the burst of three passes, the rest is dropped and told once.
    b->HoldSends();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(b->SendRpc(1, "ChatRPC", {std::int32_t{i}}, RpcTarget::Others));
    }
    b->ReleaseSends();
    Settle();
    EXPECT_EQ(a.Count<RpcEvent>(), 3u);
    // Seven calls are dropped but bob hears of it once, so a flood of calls is not answered by a
    // flood of refusals.
    ASSERT_EQ(b.Count<RpcRefusedEvent>(), 1u);
    EXPECT_EQ(b.Last<RpcRefusedEvent>()->reason, RpcRefusal::Rate);
    // The rate is bob's own: alice is not held back by it.
    ASSERT_TRUE(a->SendRpc(1, "ChatRPC", {std::int32_t{99}}, RpcTarget::Others));
    ASSERT_TRUE(WaitFor<RpcEvent>(b));
    // The server's targets hold although the room declared any: buffered chat is refused.
    ASSERT_TRUE(a->SendRpc(1, "ChatRPC", {std::int32_t{100}}, RpcTarget::All, 0, true));
    ASSERT_TRUE(WaitFor<RpcRefusedEvent>(a));
    EXPECT_EQ(a.Last<RpcRefusedEvent>()->reason, RpcRefusal::Target);
    EXPECT_EQ(b.Count<DisconnectedEvent>(), 0u);
}

TEST_P(RoomRules, MasterRemovesAPlayerWhoStaysOnTheServer) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    TestClient& c = Join("carol");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    JoinRoom(c, "room");
    const std::uint32_t bobsHero = SpawnOn(b, Object("Character", {}));
    ASSERT_TRUE(WaitFor<InstantiateEvent>(c));

    // Only the master may remove, and not himself.
    ASSERT_TRUE(c->RemovePlayer(2, "no"));
    ASSERT_TRUE(a->RemovePlayer(1, "me"));
    Settle();
    EXPECT_EQ(b.Count<RemovedFromRoomEvent>(), 0u);
    EXPECT_TRUE(a->InRoom());

    // The line break in the reason checks that the text reaches the removed player unchanged.
    ASSERT_TRUE(a->RemovePlayer(2, "griefing\nat spawn"));
    ASSERT_TRUE(WaitFor<RemovedFromRoomEvent>(b));
    EXPECT_EQ(b.Last<RemovedFromRoomEvent>()->reason, "griefing\nat spawn");
    EXPECT_EQ(b.Last<RemovedFromRoomEvent>()->byActor, 1);
    EXPECT_FALSE(b->InRoom());
    EXPECT_EQ(b->State(), SessionState::Connected);
    EXPECT_EQ(b.Count<DisconnectedEvent>(), 0u);
    // Those who remain see an ordinary departure: the player leaves the list and the objects he
    // owned are destroyed.
    for (TestClient* x : {&a, &c}) {
        ASSERT_TRUE(WaitFor<PlayerLeftEvent>(*x)) << x->name;
        EXPECT_EQ(x->Last<PlayerLeftEvent>()->actor, 2);
        ASSERT_TRUE(WaitFor<DestroyEvent>(*x)) << x->name;
        EXPECT_EQ(x->Last<DestroyEvent>()->viewId, bobsHero);
        EXPECT_EQ((*x)->FindPlayer(2), nullptr);
    }
    // Still signed in: he can go back to the lobby and into another room.
    ASSERT_TRUE(b->JoinLobby(Lobby));
    CreateRoom(b, "elsewhere");
}

TEST_P(RoomRules, RefusedInstantiationsAreAnsweredAndNeverDisconnect) {
    server::ServerSettings settings = DefaultSettings();
    settings.limits.maxViewsPerRoom = 2;
    StartServer(settings);
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    struct Case {
        const char* name;
        TestClient* sender;
        InstantiateData data;
        InstantiateRefusal refusal;  // None: created
    };
    // The order matters. The first three are refused while the room is still empty, so the view
    // limit cannot be the cause; the next two use up both views, and the last two meet the limit,
    // which binds the master too.
    const Case cases[] = {
        {"room object by another", &b, Object("Props/Crate", {}, true), InstantiateRefusal::NotMaster},
        {"no resource", &b, Object("", {}), InstantiateRefusal::InvalidData},
        {"creation data too large", &b, Object("Sign", {std::string(3000, 't'), std::string(3000, 'u')}),
         InstantiateRefusal::InvalidData},
        {"first", &a, Object("Character", {}), InstantiateRefusal::None},
        {"second", &b, Object("Character", {}), InstantiateRefusal::None},
        {"past the view limit", &b, Object("Props/Chair", {}), InstantiateRefusal::ViewLimit},
        {"past the view limit, master", &a, Object("Props/Crate", {}, true), InstantiateRefusal::ViewLimit},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const std::size_t created = k.sender->Count<InstantiateEvent>();
        const std::size_t refused = k.sender->Count<InstantiateRefusedEvent>();
        // The request id is non-zero even for data the server will refuse, and the answer carries
        // the same id, so the caller can match the two.
        const std::uint32_t request = (*k.sender)->Instantiate(k.data);
        ASSERT_NE(request, 0u);
        if (k.refusal == InstantiateRefusal::None) {
            ASSERT_TRUE(WaitFor<InstantiateEvent>(*k.sender, created + 1));
            EXPECT_EQ(k.sender->Last<InstantiateEvent>()->requestId, request);
        } else {
            ASSERT_TRUE(WaitFor<InstantiateRefusedEvent>(*k.sender, refused + 1));
            EXPECT_EQ(k.sender->Last<InstantiateRefusedEvent>()->requestId, request);
            EXPECT_EQ(k.sender->Last<InstantiateRefusedEvent>()->reason, k.refusal);
        }
    }
    Settle();
    // Alice sees her own object and bob's and no more, so the refused requests were not announced
    // to the room.
    EXPECT_EQ(a.Count<InstantiateEvent>(), 2u);
    EXPECT_EQ(a.Count<DisconnectedEvent>() + b.Count<DisconnectedEvent>(), 0u);

    // Out of the room the answer is NotInRoom (the session itself does not send then: speak raw).
    ASSERT_TRUE(b->LeaveRoom());
    ASSERT_TRUE(WaitFor<LeftRoomEvent>(b));
    InstantiateMessage late;
    late.requestId = 77;
    late.data = Object("Character", {});
    std::vector<std::uint8_t> packet;
    ASSERT_TRUE(AppendMessage(packet, late));
    ASSERT_TRUE(b->SendRaw(Channel::Reliable, packet));
    // Bob already has four refusals from the table, so this is his fifth; the master's refusal at
    // the limit went to alice.
    ASSERT_TRUE(WaitFor<InstantiateRefusedEvent>(b, 5));
    EXPECT_EQ(b.Last<InstantiateRefusedEvent>()->requestId, 77u);
    EXPECT_EQ(b.Last<InstantiateRefusedEvent>()->reason, InstantiateRefusal::NotInRoom);
}

TEST_P(RoomRules, BusyMasterStaysWithinTheByteBudget) {
    // A master streaming 200 props every 100 ms and recreating a saved map of 1,000 objects in one go.
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    // Holding the sends makes the thousand requests leave as one load instead of being spread over
    // many steps.
    a->HoldSends();
    for (int i = 0; i < 1000; ++i) {
        ASSERT_NE(a->Instantiate(Object("Buildings/Wall", {std::int32_t{i}, std::int32_t{i % 7}}, true)), 0u);
    }
    a->ReleaseSends();
    ASSERT_TRUE(StepUntil([&] { return b.Count<InstantiateEvent>() >= 1000; }, 20000));
    std::vector<std::uint32_t> props;
    // Instantiate returned only request ids. The view ids that streams need are taken from the
    // events that came back to alice.
    for (const auto& e : a.All<InstantiateEvent>()) {
        if (props.size() < 200) {
            props.push_back(e.viewId);
        }
    }
    ASSERT_EQ(props.size(), 200u);
    const std::uint64_t start = Now();
    std::uint64_t nextTick = start;
    int ticks = 0;
    while (Now() - start < 3000) {
        if (Now() >= nextTick) {
            // Adding to the planned time rather than to Now() keeps the schedule fixed: a late
            // pass is made up for by the following ones, so about 30 ticks fit into the 3000 ms.
            nextTick += 100;
            ++ticks;
            for (std::uint32_t id : props) {
                ASSERT_TRUE(a->SendStream(id, {Vec3{1.0f * ticks, 2, 3}, Quat{0, 0, 0, 1}, Vec3{0, 0, 1}}));
            }
        }
        Step();
    }
    Settle();
    EXPECT_EQ(a.Count<DisconnectedEvent>(), 0u);
    EXPECT_EQ(m_server->Stats().peersDropped, 0u);
    // Unreliable: every prop's state arrives, and most ticks' over memory. A real socket on a loaded test
    // machine (sanitizers, parallel tests on two cores) drops more, so ENet only needs a good share.
    std::set<std::uint32_t> seen;
    for (const auto& e : b.All<StreamEvent>()) {
        seen.insert(e.viewId);
    }
    EXPECT_EQ(seen.size(), props.size());
    const std::size_t share = GetParam() == TransportKind::Enet ? 10 : 4;
    // At 30 ticks 6,000 states are sent, so memory must deliver more than 1,500 and ENet more than
    // 600.
    EXPECT_GT(b.Count<StreamEvent>(), 200u * static_cast<std::size_t>(ticks) / share);
    EXPECT_TRUE(a->InRoom());
}

// Runs each test above once per transport; GetParam() is the kind in use.
INSTANTIATE_TEST_SUITE_P(Transports, RoomRules, ::testing::Values(TransportKind::Memory, TransportKind::Enet),
                         TransportName);

}  // namespace
}  // namespace net::testing

// reliability_test.cpp -- faults a room survives: a client's link cut and restored (it takes its place back),
// cut past the grace period (removed as on leave), the master's drop, a server restart as the game shows it.
#include "game/lobby/multiplayer_connector.h"
#include "game/room/game_engine.h"
#include "game/room/log_text_manager.h"
#include "game/room/nick_label.h"
#include "tests/support/connection_overlay.h"
#include "tests/support/game_world.h"
#include "tests/support/test_worlds.h"

namespace net::testing {
namespace {

/// Times of one transport kind: stepped on the memory network, real (so shorter) over ENet.
struct CutTimes {
    // Becomes the server's reconnectGraceMs in SetUp. Both sets of times keep detectMs <
    // shortCutMs < graceMs, and detectMs + graceMs < longCutMs; the tests rest on these gaps, so
    // change the four values together.
    std::uint32_t graceMs;
    std::uint32_t detectMs;  ///< how long a dead link takes to be noticed (ENet's timeout)
    // Longer than detectMs, so the loss has been noticed when the test looks, yet short enough to
    // end inside the grace period.
    std::uint32_t shortCutMs;
    // Has to outlast detection and grace together: over ENet 1000 + 4000 = 5000 against 5500, on
    // the memory network 2000 + 30000 = 32000 against 35000.
    std::uint32_t longCutMs;
};

CutTimes TimesFor(TransportKind kind) {
    if (kind == TransportKind::Enet) {
        // Filled by position in the order grace, detect, short cut, long cut; reordering the
        // fields of CutTimes would silently mix these up.
        return {4000, 1000, 2500, 5500};
    }
    return {30000, 2000, 10000, 35000};
}

// Runs each test once per transport kind, taken from GetParam(). SetUp starts the server with the
// shortened grace period; the tests then add clients, cut a link with CutLink, step the world and
// compare what each client recorded.
class Reliability : public TestWorlds {
protected:
    void SetUp() override {
        TestWorlds::SetUp();
        m_times = TimesFor(GetParam());
        // Set before Start, so that the server starts with the short timeout rather than having it
        // changed while running.
        m_host.serverEnet.timeoutMs = m_times.detectMs;
        server::ServerSettings settings = TestServerSettings();
        settings.reconnectGraceMs = m_times.graceMs;
        m_host.Start(GetParam(), settings, 11);
    }

    /// A client in the lobby whose link the test can cut.
    TestClient& AddCuttable(const std::string& name, std::shared_ptr<LinkCut>& link) {
        // The address and the cuttable link are put in place before the client connects. The
        // caller's pointer is overwritten with the new link, which CutLink and RestoreLink take
        // later.
        TestClient& c = AddClient(name);
        UseServer(c.Net(), m_host, name);
        link = MakeLinkCuttable(c.Net(), m_host);
        // The link object is shared with the test, which can still change detectMs before it cuts;
        // the test of the client that stops reading does so.
        link->detectMs = m_times.detectMs;
        if (GetParam() == TransportKind::Enet) {
            // Stepped game time runs well ahead of the real time ENet and the server run on.
            c.Net().Settings().reconnect.giveUpAfterMs = 600000;
        }
        // EXPECT, not ASSERT, because a function that returns a value cannot use the fatal
        // GoogleTest macros. A failed connect is therefore reported, but the steps after it still
        // run.
        EXPECT_TRUE(c.Net().ConnectUsingSettings());
        EXPECT_TRUE(StepUntil([&] { return c.Rec().Has("ConnectedToMaster"); }));
        EXPECT_TRUE(c.Net().JoinLobby({Lobby}));
        EXPECT_TRUE(StepUntil([&] { return c.Rec().Count("RoomList:") > 0; }));
        return c;
    }

    // Steps until the host's clock, not a number of frames, has moved on by ms, so the same call
    // works with stepped and with real time. A failed ASSERT leaves only this helper; the calling
    // test goes on.
    void StepFor(std::uint32_t ms) {
        const std::uint64_t until = m_host.Now() + ms;
        ASSERT_TRUE(StepUntil([&] { return m_host.Now() >= until; }, 1000000));
    }

    // Reads the last position the Probe received, not the object's transform. Without a view it
    // gives Vec3(-1), which no test here expects, so a missing replica fails the comparison or
    // keeps a wait going instead of crashing.
    static engine::Vec3 ReplicaPosition(TestClient& c, std::uint32_t viewId) {
        NetworkView* v = c.View(viewId);
        return v == nullptr ? engine::Vec3(-1) : v->GetObject().GetComponent<Probe>()->receivedPosition;
    }

    CutTimes m_times{};
};

// The order matters: bob's character, position and property must have reached alice before the
// cut, so that what she still shows afterwards can only be kept state. During the cut both sides
// change something, and after the resume both changes have to cross.
TEST_P(Reliability, ACutClientTakesItsPlaceBackAndTheOthersSawItFreezeNotLeave) {
    TestClient& a = AddInLobby("alice");
    std::shared_ptr<LinkCut> link;
    TestClient& b = AddCuttable("bob", link);
    CreateRoom(a, "Harbour");
    JoinRoom(b, "Harbour");
    engine::Object* hero = b.Net().Instantiate("Character", {1, 0, 0}, engine::math::Identity);
    ASSERT_NE(hero, nullptr);
    NetworkView* heroView = hero->GetComponent<NetworkView>();
    // The id is stored only after this wait, since the view is provisional at first and the stored
    // id is used for lookups on both clients.
    ASSERT_TRUE(
        StepUntil([&] { return !heroView->IsProvisional() && a.View(heroView->ViewId()) != nullptr; }));
    const std::uint32_t heroId = heroView->ViewId();
    const std::int32_t actor = b.Net().LocalActorNumber();
    // Gives the freeze check its starting point: without this wait the replica might not have
    // received any position when the link goes down.
    ASSERT_TRUE(StepUntil([&] { return ReplicaPosition(a, heroId) == engine::Vec3(1, 0, 0); }));
    TextTable skin;
    skin.Set("skin", std::int32_t{3});
    ASSERT_TRUE(b.Net().SetLocalPlayerProperties(skin));
    ASSERT_TRUE(
        StepUntil([&] { return a.Net().FindPlayer(actor)->customProperties.Find("skin") != nullptr; }));
    // Compared again at the end: a resume handled as a fresh join would raise this count.
    const std::size_t enteredBefore = a.Rec().Count("PlayerEntered:");

    CutLink(*link, m_host);
    // Done after the cut on purpose. Alice's replica has to stay at (1, 0, 0) while he is away and
    // reach (5, 0, 0) once he streams again, so the two states can't be confused.
    hero->GetTransform().SetPosition({5, 0, 0});  // moves on his side; nobody hears of it
    // Meanwhile the room goes on: a new object, and a property of the room.
    ASSERT_NE(a.Net().InstantiateRoomObject("Prop", {0, 0, 9}, engine::math::Identity), nullptr);
    // On the memory network 10000 ms pass: the loss is noticed after about 2000, and the grace
    // period of 30000 is still far from over.
    StepFor(m_times.shortCutMs);

    EXPECT_TRUE(b.Rec().Has("ConnectionLost:Timeout")) << ::testing::PrintToString(b.Rec().lines);
    EXPECT_EQ(b.Net().State(), ClientState::Reconnecting);
    EXPECT_TRUE(b.Net().InRoom());  // his scene and objects stay while he is away
    // Compares pointers, so a view destroyed and created again under the same id would fail here.
    EXPECT_EQ(b.View(heroId), heroView);
    EXPECT_TRUE(a.Rec().Has(fmt::format("PlayerAway:{}", actor)));
    ASSERT_NE(a.View(heroId), nullptr) << "his character stays on the others, frozen";
    EXPECT_EQ(ReplicaPosition(a, heroId), engine::Vec3(1, 0, 0));
    ASSERT_NE(a.Net().FindPlayer(actor), nullptr);
    EXPECT_TRUE(a.Net().FindPlayer(actor)->isAway);

    RestoreLink(*link);
    ASSERT_TRUE(StepUntil([&] { return b.Rec().Has("ConnectionResumed"); }, 20000));
    EXPECT_EQ(b.Net().LocalActorNumber(), actor);
    EXPECT_EQ(b.Net().State(), ClientState::Joined);
    EXPECT_EQ(b.View(heroId), heroView) << "the same object, not a rebuilt one";
    // Exactly one: the prop made during the cut must be neither missed nor created twice by the
    // catching up.
    ASSERT_TRUE(StepUntil([&] { return b.ViewsOf("Prop").size() == 1; })) << "what was made while away";
    ASSERT_TRUE(StepUntil([&] { return a.Rec().Has(fmt::format("PlayerBack:{}", actor)); }));
    EXPECT_FALSE(a.Net().FindPlayer(actor)->isAway);
    // His properties stayed with his place.
    for (TestClient* x : {&a, &b}) {
        // Checked on bob's own client too, so his local copy must have survived the resume as well
        // as alice's.
        const Value* kept = x->Net().FindPlayer(actor)->customProperties.Find("skin");
        ASSERT_NE(kept, nullptr) << x->name;
        EXPECT_EQ(*kept, Value(std::int32_t{3}));
    }
    // He streams again: the frozen replica follows him.
    ASSERT_TRUE(StepUntil([&] { return ReplicaPosition(a, heroId) == engine::Vec3(5, 0, 0); }));
    // A call sent through the old view after the resume shows that both sides still agree on its
    // id.
    ASSERT_TRUE(heroView->RPC("PingRPC", RpcTargets::Others, true));
    ASSERT_TRUE(StepUntil([&] { return a.Probes().Count("PingRPC") == 1; }));

    // These counts come last, so they cover the whole test: no leave, no second entry and no
    // disconnect at any point, and the server has one seat resumed and none still held.
    EXPECT_EQ(a.Rec().Count("PlayerLeft:"), 0u);
    EXPECT_EQ(a.Rec().Count("PlayerEntered:"), enteredBefore);
    EXPECT_EQ(b.Rec().Count("LeftRoom"), 0u);
    EXPECT_EQ(b.Rec().Count("Disconnected:"), 0u);
    EXPECT_EQ(m_host.Server()->HeldSeatCount(), 0u);
    EXPECT_EQ(m_host.Server()->Stats().seatsResumed, 1u);
}

// The same cut as in the test before, but the link returns only after the place has been given up.
// Alice and the server are checked while bob is still cut off; his own client is checked after the
// restore.
TEST_P(Reliability, ACutLongerThanTheGracePeriodRemovesThePlayerAsOnLeave) {
    TestClient& a = AddInLobby("alice");
    std::shared_ptr<LinkCut> link;
    TestClient& b = AddCuttable("bob", link);
    CreateRoom(a, "Harbour");
    JoinRoom(b, "Harbour");
    engine::Object* hero = b.Net().Instantiate("Character", {1, 0, 0}, engine::math::Identity);
    ASSERT_NE(hero, nullptr);
    NetworkView* heroView = hero->GetComponent<NetworkView>();
    ASSERT_TRUE(
        StepUntil([&] { return !heroView->IsProvisional() && a.View(heroView->ViewId()) != nullptr; }));
    const std::uint32_t heroId = heroView->ViewId();
    const std::int32_t actor = b.Net().LocalActorNumber();

    CutLink(*link, m_host);
    // Over ENet the loss is noticed at about 1000 ms and the grace period ends near 5000, so at
    // 5500 the removal should have reached alice.
    StepFor(m_times.longCutMs);
    // Both events are expected: the player is first reported away, and reported as left when the
    // grace period is over.
    EXPECT_TRUE(a.Rec().Has(fmt::format("PlayerAway:{}", actor)));
    EXPECT_TRUE(a.Rec().Has(fmt::format("PlayerLeft:{}:Nick-bob", actor)));
    EXPECT_EQ(a.View(heroId), nullptr) << "his objects go as on leave";
    EXPECT_EQ(a.Net().Players().size(), 1u);
    EXPECT_EQ(m_host.Server()->HeldSeatCount(), 0u);

    RestoreLink(*link);
    // Either he gave up already or his attempt finds the place gone; both end his room.
    ASSERT_TRUE(
        StepUntil([&] { return b.Rec().Has("LeftRoom") || b.Rec().Count("Disconnected:") > 0; }, 20000));
    // Holds for either ending of the wait above. The missing ConnectionResumed below shows that
    // restoring the link did not bring the old place back.
    EXPECT_FALSE(b.Net().InRoom());
    EXPECT_EQ(b.View(heroId), nullptr);
    EXPECT_FALSE(b.Rec().Has("ConnectionResumed"));
}

// Alice creates the room and so starts as master, which is why hers is the link to cut. Bob has to
// take over the role and the prop, and keep both when she returns.
TEST_P(Reliability, TheMastersDropMovesTheRoleAndTheRoomsObjectsStay) {
    std::shared_ptr<LinkCut> link;
    TestClient& a = AddCuttable("alice", link);
    TestClient& b = AddInLobby("bob");
    CreateRoom(a, "Harbour");
    JoinRoom(b, "Harbour");
    engine::Object* prop = a.Net().InstantiateRoomObject("Prop", {0, 0, 3}, engine::math::Identity);
    ASSERT_NE(prop, nullptr);
    NetworkView* propView = prop->GetComponent<NetworkView>();
    ASSERT_TRUE(
        StepUntil([&] { return !propView->IsProvisional() && b.View(propView->ViewId()) != nullptr; }));
    const std::uint32_t propId = propView->ViewId();

    CutLink(*link, m_host);
    // Waits for the role itself, not for the grace period to end. That alice can still resume
    // below shows the role moved while her place was being held.
    ASSERT_TRUE(StepUntil([&] { return b.Net().IsMasterClient(); }, 100000)) << "the role moves on the drop";
    EXPECT_NE(b.View(propId), nullptr);
    // The new master runs the room: room objects answer to him.
    EXPECT_TRUE(b.View(propId)->IsMine());

    RestoreLink(*link);
    ASSERT_TRUE(StepUntil([&] { return a.Rec().Has("ConnectionResumed"); }, 20000));
    // Coming back does not return the role: alice must learn of the new master, through both the
    // stored actor number and the recorded event.
    EXPECT_FALSE(a.Net().IsMasterClient());
    EXPECT_EQ(a.Net().MasterActorNumber(), b.Net().LocalActorNumber());
    EXPECT_TRUE(a.Rec().Has(fmt::format("MasterSwitched:{}", b.Net().LocalActorNumber())));
    // Her prop is still the same view object, but it is no longer hers, so ownership follows the
    // master even for a client that was away at the switch.
    EXPECT_EQ(a.View(propId), propView);
    EXPECT_FALSE(propView->IsMine());
}

// Tells a slow reader from a dead link: the server must drop carol for the data piling up for her,
// not for silence, and bob must not be held up meanwhile.
TEST_P(Reliability, AClientThatStopsReadingIsDroppedAndTheOthersKeepTheirPace) {
    if (GetParam() != TransportKind::Memory) {
        GTEST_SKIP() << "paced by the stepped clock: over ENet the test's steps outrun the flood budget";
    }
    server::ServerSettings settings = TestServerSettings();
    // 65536 bytes. The loop below sends 120 lists of 1000 ints, 120000 values; even at one byte
    // each that is well past the limit for a peer that reads nothing.
    settings.limits.maxQueuedBytesPerPeer = 64 * 1024;
    // Starts the host again with the smaller limit, replacing the settings from SetUp. This must
    // come before any client is added.
    m_host.Start(GetParam(), settings, 11);
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    std::shared_ptr<LinkCut> link;
    TestClient& c = AddCuttable("carol", link);
    CreateRoom(a, "Harbour");
    JoinRoom(b, "Harbour");
    JoinRoom(c, "Harbour");
    engine::Object* hero = a.Net().Instantiate("Character", {}, engine::math::Identity);
    ASSERT_NE(hero, nullptr);
    NetworkView* view = hero->GetComponent<NetworkView>();
    ASSERT_TRUE(StepUntil([&] { return !view->IsProvisional() && b.View(view->ViewId()) != nullptr; }));

    // carol's client hangs: it reads nothing, and never times out.
    link->detectMs = 1u << 30;
    CutLink(*link, m_host);
    const std::vector<int> payload(1000, 7);
    int sent = 0;
    std::size_t worstLag = 0;
    for (int frame = 0; frame < 120; ++frame) {
        ASSERT_TRUE(view->RPC("ListRPC", RpcTargets::Others, payload, engine::math::Identity));
        ++sent;
        Step();
        // Measured after every step, because a final count would hide a stall that bob later
        // caught up on. If he ever ran a call twice, the unsigned difference would wrap to a huge
        // value and fail the bound below.
        worstLag = std::max(worstLag, static_cast<std::size_t>(sent) - b.Probes().Count("ListRPC"));
    }
    Settle();
    // Bob got everything, never more than the link's latency behind; carol was dropped as on leave.
    EXPECT_EQ(b.Probes().Count("ListRPC"), static_cast<std::size_t>(sent));
    // One call is sent per step, so the bound allows one outstanding call per 16 ms of settle
    // time, plus one. With a settle time of 50 ms, for example, that is 50 / 16 + 1 = 4.
    EXPECT_LE(worstLag, m_host.SettleMs() / 16 + 1);
    // Carol is actor 3 because she joins third, after alice and bob; changing the order of the
    // joins breaks this text.
    const std::string carolLeft = fmt::format("PlayerLeft:3:Nick-carol");
    EXPECT_TRUE(a.Rec().Has(carolLeft));
    EXPECT_TRUE(b.Rec().Has(carolLeft));
    EXPECT_FALSE(a.Rec().Has("PlayerAway:3")) << "a dropped reader is not held";
    EXPECT_EQ(m_host.Server()->PeerCount(), 2u);
    EXPECT_EQ(a.Rec().Count("Disconnected:"), 0u);
    EXPECT_EQ(b.Rec().Count("Disconnected:"), 0u);
    // Reading again, carol learns why, and does not try to take the place back.
    RestoreLink(*link);
    ASSERT_TRUE(StepUntil([&] { return c.Rec().Has("Disconnected:LimitExceeded"); }));
    // No ConnectionLost means that her client never began to reconnect: it was told the reason and
    // treated it as final.
    EXPECT_EQ(c.Rec().Count("ConnectionLost:"), 0u);
}

// Sends creation, properties, calls, movement and a leave through a bad network, then checks that
// the clients still agree and that no call was lost or run twice.
TEST_P(Reliability, AWholeRoomRunsOnTenPercentLossAndDuplicatesOnEveryChannel) {
    if (GetParam() != TransportKind::Memory) {
        GTEST_SKIP() << "the memory network is the one whose every channel can be made lossy";
    }
    // Set before the clients are added, so connecting and joining suffer the loss too.
    // lossyReliable extends it to the reliable channels, which then have to resend and discard
    // copies.
    m_host.Network()->SetConditions(
        {.latencyMs = 20, .jitterMs = 10, .loss = 0.10, .duplicate = 0.10, .lossyReliable = true});
    TestClient& a = AddInLobby("alice");
    TestClient& b = AddInLobby("bob");
    TestClient& c = AddInLobby("carol");
    CreateRoom(a, "Harbour");
    JoinRoom(b, "Harbour");
    JoinRoom(c, "Harbour");
    std::vector<NetworkView*> heroes;
    for (TestClient* x : {&a, &b, &c}) {
        engine::Object* hero = x->Net().Instantiate("Character", {0, 0, 0}, engine::math::Identity);
        ASSERT_NE(hero, nullptr);
        heroes.push_back(hero->GetComponent<NetworkView>());
    }
    ASSERT_NE(a.Net().InstantiateRoomObject("Prop", {0, 0, 4}, engine::math::Identity), nullptr);
    TextTable changes;
    changes.Set("weather", "rain");
    ASSERT_TRUE(a.Net().SetCustomProperties(changes));
    // Calls and id lookups follow, so all three characters must first have left their provisional
    // state.
    ASSERT_TRUE(StepUntil([&] {
        return std::all_of(heroes.begin(), heroes.end(), [](NetworkView* v) { return !v->IsProvisional(); });
    }));
    constexpr int Pings = 20;
    for (int i = 0; i < Pings; ++i) {
        // The last argument alternates, so 10 of the 20 calls go out with true and 10 with false.
        // RpcTargets::All includes the sender, so bob's own count must reach 20 as well.
        ASSERT_TRUE(heroes[1]->RPC("PingRPC", RpcTargets::All, i % 2 == 0));
        heroes[2]->GetTransform().SetPosition({static_cast<float>(i), 0, 0});  // carol walks
        Step();
    }
    const std::uint32_t carolHero = heroes[2]->ViewId();
    // Carol's last step is i = 19, hence (19, 0, 0): positions lost on the way don't matter as
    // long as the final one arrives.
    ASSERT_TRUE(StepUntil([&] {
        return a.Probes().Count("PingRPC") == Pings && b.Probes().Count("PingRPC") == Pings &&
               c.Probes().Count("PingRPC") == Pings &&
               ReplicaPosition(a, carolHero) == engine::Vec3(19, 0, 0) &&
               ReplicaPosition(b, carolHero) == engine::Vec3(19, 0, 0);
    }));
    // bob leaves through the same links: his character goes everywhere, the room's prop stays.
    ASSERT_TRUE(b.Net().LeaveRoom());
    ASSERT_TRUE(StepUntil([&] { return a.Net().Players().size() == 2 && c.Net().Players().size() == 2; }));
    // Leaves time for late copies to arrive before counting. The wait above could end at the
    // moment the count was 20, just before a duplicate made it 21.
    Settle(120);
    for (TestClient* x : {&a, &c}) {
        SCOPED_TRACE(x->name);
        // Alice's and carol's characters; bob's went with him.
        EXPECT_EQ(x->ViewsOf("Character").size(), 2u);
        EXPECT_EQ(x->ViewsOf("Prop").size(), 1u);
        EXPECT_EQ(x->Probes().Count("PingRPC"), static_cast<std::size_t>(Pings)) << "each exactly once";
        const Value* weather = x->Net().Room()->customProperties.Find("weather");
        ASSERT_NE(weather, nullptr);
        EXPECT_EQ(*weather, Value("rain"));
        EXPECT_EQ(x->Rec().Count("Disconnected:"), 0u);
        EXPECT_EQ(x->Rec().Count("ConnectionLost:"), 0u);
    }
    // Guards against an empty success: if the conditions had not taken effect, all the checks
    // above could pass without testing anything.
    EXPECT_GT(m_host.Network()->ReliableResends(), 0u) << "the loss did happen";
    EXPECT_GT(m_host.Network()->ReliableCopiesDiscarded(), 0u);
}

// Both kinds run all the tests, but two of them skip themselves over ENet.
INSTANTIATE_TEST_SUITE_P(Transports, Reliability,
                         ::testing::Values(TransportKind::Memory, TransportKind::Enet), TransportName);

}  // namespace
}  // namespace net::testing

// ---- the same faults as the game shows them ----

namespace game {
namespace {

using net::testing::TestClient;
using net::testing::TransportKind;

// Repeats the faults with the game's own scenes and checks what a player would see: the overlay
// text, the name tags, the room log and the active scene.
class RoomFaults : public net::testing::GameWorlds {
protected:
    void SetUp() override {
        // Set before the base SetUp, as this fixture makes no Start call of its own after which
        // the value could still be applied.
        m_host.serverEnet.timeoutMs = 1000;  // a cut link noticed within a second, not ENet's half minute
        GameWorlds::SetUp();
    }
    /// In the lobby with the game's map scenes; link is set when the test will cut it.
    TestClient& Enter(const std::string& name, std::shared_ptr<net::testing::LinkCut>* link = nullptr) {
        TestClient& c = AddClient(name);
        net::testing::UseServer(c.Net(), m_host, name);
        if (link != nullptr) {
            *link = net::testing::MakeLinkCuttable(c.Net(), m_host);
            if (GetParam() == TransportKind::Enet) {
                // Stepped game time runs well ahead of the real time in which the server notices the cut.
                c.Net().Settings().reconnect.giveUpAfterMs = 600000;
            }
        }
        MultiplayerConnector::Instance(*c.world);
        c.Net().SetAutomaticallySyncScene(true);
        EnterLobby(c);
        return c;
    }
    void EnterLobby(TestClient& c) {
        // A client can come here a second time, after a server restart, with the earlier lines
        // still recorded. Waiting for the counts to grow, not just for the lines to exist, keeps
        // old events from ending the waits at once.
        const std::size_t lists = c.Rec().Count("RoomList:");
        const std::size_t connected = c.Rec().Count("ConnectedToMaster");
        ASSERT_TRUE(c.Net().ConnectUsingSettings());
        ASSERT_TRUE(StepUntil([&] { return c.Rec().Count("ConnectedToMaster") > connected; }));
        ASSERT_TRUE(c.Net().JoinLobby({net::testing::Lobby}));
        ASSERT_TRUE(StepUntil([&] { return c.Rec().Count("RoomList:") > lists; }));
    }
    void Arrive(TestClient& c, bool create) {
        if (create) {
            CreateRoom(c, "Yard");
        } else {
            JoinRoom(c, "Yard");
        }
        // Being in the room is not enough: the game scene must have its engine and the message
        // queue must be running before a test looks at the world.
        ASSERT_TRUE(StepUntil(
            [&] { return FindGameEngine(*c.world) != nullptr && c.Net().IsMessageQueueRunning(); }));
    }
    /// The name tag a client shows for a player.
    static const NickLabel* TagOf(TestClient& c, std::int32_t actor) {
        // Tags that are not a player's can carry the same ownerActor, so both fields are checked.
        // Gives null when no tag fits.
        for (const NickLabel* tag : c.world->FindObjectsOfType<NickLabel>(true)) {
            if (tag->ownerActor == actor && tag->isPlayer) {
                return tag;
            }
        }
        return nullptr;
    }
    static std::string Overlay(TestClient& c) { return test::ConnectionOverlayText(*c.world); }
};

TEST_P(RoomFaults, ADroppedLinkShowsReconnectingUntilThePlayerIsBack) {
    std::shared_ptr<net::testing::LinkCut> link;
    TestClient& a = Enter("alice");
    TestClient& b = Enter("bob", &link);
    Arrive(a, true);
    Arrive(b, false);
    Settle();
    EXPECT_EQ(Overlay(b), "");
    net::testing::CutLink(*link, m_host);
    ASSERT_TRUE(StepUntil([&] { return b.Rec().Count("ConnectionLost:") > 0; }, 10000));
    EXPECT_EQ(Overlay(b), "Reconnecting...");
    EXPECT_EQ(b.world->Scenes().ActiveSceneIndex(), a.world->Scenes().ActiveSceneIndex()) << "the map stays";
    // Alice sees bob's name tag say that he is away.
    const NickLabel* tag = TagOf(a, b.Net().LocalActorNumber());
    ASSERT_NE(tag, nullptr);
    ASSERT_TRUE(StepUntil([&] { return tag->OwnerAway(); }, 10000));
    net::testing::RestoreLink(*link);
    ASSERT_TRUE(StepUntil([&] { return b.Rec().Has("ConnectionResumed"); }, 20000));
    EXPECT_EQ(Overlay(b), "");
    EXPECT_TRUE(StepUntil([&] { return !tag->OwnerAway(); }));
    EXPECT_NE(FindGameEngine(*b.world), nullptr);
}

// After the restart the same two clients connect again and make "Yard" a second time, so nothing
// left over from the first session may stand in the way.
TEST_P(RoomFaults, AServerRestartShowsWhyReturnsToTheMenuAndTheRoomCanBeMadeAgain) {
    TestClient& a = Enter("alice");
    TestClient& b = Enter("bob");
    Arrive(a, true);
    Arrive(b, false);
    Settle();
    m_host.Restart();
    for (TestClient* c : {&a, &b}) {
        SCOPED_TRACE(c->name);
        ASSERT_TRUE(StepUntil([&] { return c->Rec().Has("Disconnected:ServerShutdown"); }));
        EXPECT_EQ(c->Rec().Count("ConnectionLost:"), 0u) << "a shutdown is meant: no reconnecting";
        // Read as soon as the disconnect is recorded, since the message belongs to the short time
        // before the menu scene loads.
        EXPECT_EQ(Overlay(*c), "The server was shut down. Back to the menu...");
    }
    // Scene 0 is the menu. Both clients must be there before they connect again, or leftovers of
    // the old room scene could satisfy the wait in Arrive.
    ASSERT_TRUE(StepUntil(
        [&] {
            return a.world->Scenes().ActiveSceneIndex() == 0 && b.world->Scenes().ActiveSceneIndex() == 0;
        },
        1000));
    EnterLobby(a);
    EnterLobby(b);
    Arrive(a, true);
    Arrive(b, false);
    EXPECT_EQ(b.Net().Players().size(), 2u);
}

TEST_P(RoomFaults, ADrainingServerCountsDownInTheRoomLog) {
    TestClient& a = Enter("alice");
    TestClient& b = Enter("bob");
    Arrive(a, true);
    Arrive(b, false);
    Settle();
    // Searches all lines of the log, so a line that has been followed by others still counts. It
    // needs the game engine to exist, so call it only after Arrive.
    const auto shows = [](TestClient& c, const std::string& text) {
        for (const std::string& line : FindGameEngine(*c.world)->logManager->Lines()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    m_host.Server()->BeginDrain(12);
    for (TestClient* c : {&a, &b}) {
        SCOPED_TRACE(c->name);
        ASSERT_TRUE(StepUntil([&] { return shows(*c, "The server stops in 12 seconds"); }));
    }
    // The count goes on on its own, with nothing more from the server.
    ASSERT_TRUE(StepUntil([&] { return shows(a, "The server stops in 10 seconds"); }, 20000));
    // The singular makes this match exact: "in 1 second" is not part of "in 12 seconds" or "in 10
    // seconds", because a digit follows the 1 there.
    ASSERT_TRUE(StepUntil([&] { return shows(a, "The server stops in 1 second"); }, 20000));
    EXPECT_EQ(Overlay(a), "") << "the room plays on until the server stops";
}

TEST_P(RoomFaults, AReconnectToARestartedServerSaysTheRoomIsGoneAndReturnsToTheMenu) {
    std::shared_ptr<net::testing::LinkCut> link;
    TestClient& a = Enter("alice");
    TestClient& b = Enter("bob", &link);
    Arrive(a, true);
    Arrive(b, false);
    Settle();
    // Bob's link drops, and while it is down the server restarts: its goodbye never reaches him.
    net::testing::CutLink(*link, m_host);
    // The loss must be noticed before the restart, so that bob is already reconnecting when the
    // server that knew his place goes away.
    ASSERT_TRUE(StepUntil([&] { return b.Rec().Count("ConnectionLost:") > 0; }, 10000));
    // Restarted between the cut and the restore: bob's attempt then reaches a running server that
    // no longer has the room, rather than no server at all.
    m_host.Restart();
    net::testing::RestoreLink(*link);
    // Looks for a part of the overlay text only; on failure the full text and bob's recorded
    // events are printed.
    ASSERT_TRUE(StepUntil([&] { return Overlay(b).find("the room was gone") != std::string::npos; }, 20000))
        << Overlay(b) << " after " << ::testing::PrintToString(b.Rec().lines);
    ASSERT_TRUE(StepUntil([&] { return b.world->Scenes().ActiveSceneIndex() == 0; }, 1000));
}

INSTANTIATE_TEST_SUITE_P(Transports, RoomFaults,
                         ::testing::Values(TransportKind::Memory, TransportKind::Enet),
                         net::testing::TransportName);

}  // namespace
}  // namespace game

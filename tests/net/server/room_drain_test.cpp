// room_drain_test.cpp -- a draining server: every player is told how long is left, newcomers too, no room
// is created here any more, the rooms there are keep playing; and a player whose server restarted while his
// link was down learns that his place is gone.
#include "tests/support/cut_transport.h"
#include "tests/support/room_fixture.h"

namespace net::testing {
namespace {

using namespace net::client;

class RoomDrain : public RoomFixture {
protected:
    void SetUp() override {
        RoomFixture::SetUp();
        StartServer(DefaultSettings());
    }
    /// Steps until the test clock has moved on by ms.
    void Pass(std::uint64_t ms) {
        const std::uint64_t until = Now() + ms;
        ASSERT_TRUE(StepUntil([&] { return Now() >= until; }, static_cast<int>(ms) + 100));
    }
};

TEST_P(RoomDrain, EveryPlayerIsToldTheTimeLeftAndNoRoomIsCreatedHere) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "stays");
    m_server->BeginDrain(30);
    EXPECT_TRUE(m_server->Draining());
    for (TestClient* c : {&a, &b}) {
        SCOPED_TRACE(c->name);
        ASSERT_TRUE(WaitFor<ServerNoticeEvent>(*c));
        EXPECT_EQ(c->Last<ServerNoticeEvent>()->kind, ServerNoticeKind::Draining);
        EXPECT_EQ(c->Last<ServerNoticeEvent>()->secondsLeft, 30u);
    }

    // Every way of making a room is refused; the refusal is an answer, not silence.
    struct Case {
        const char* name;
        std::function<bool(ClientSession&)> ask;
    };
    const Case cases[] = {
        {"create", [](ClientSession& s) { return s.CreateRoom("new", GameRoomOptions()); }},
        {"join or create", [](ClientSession& s) { return s.JoinOrCreateRoom("other", GameRoomOptions()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = b.Count<CreateFailedEvent>();
        ASSERT_TRUE(c.ask(*b.session));
        ASSERT_TRUE(WaitFor<CreateFailedEvent>(b, before + 1));
        EXPECT_EQ(b.Last<CreateFailedEvent>()->code, ErrorCode::InvalidState);
        EXPECT_EQ(m_server->RoomCount(), 1u);
    }

    // The room there is keeps playing: others may still join it.
    JoinRoom(b, "stays");
    EXPECT_EQ(b->Players().size(), 2u);

    // Who signs in later hears the time left then, not the time at the start; a second drain moves nothing.
    Pass(5000);
    m_server->BeginDrain(300);
    TestClient& c = Join("carol");
    ASSERT_TRUE(WaitFor<ServerNoticeEvent>(c));
    const std::uint32_t left = c.Last<ServerNoticeEvent>()->secondsLeft;
    EXPECT_GE(left, 24u);
    EXPECT_LE(left, 25u);
    Settle();
    EXPECT_EQ(a.Count<ServerNoticeEvent>(), 1u);
}

TEST_P(RoomDrain, AServerRestartedWhileTheLinkWasDownSaysThePlaceIsGone) {
    auto link = std::make_shared<LinkCut>(LinkCut{false, 0, 200});
    TestClient& a = NewClient("alice");
    a.session.reset();
    a.transport = std::make_unique<CutTransport>(std::move(a.transport), link, [this] { return Now(); });
    a.session = std::make_unique<ClientSession>(*a.transport);
    Connect(a, "alice", TestToken("alice"));
    ASSERT_TRUE(WaitFor<ConnectedEvent>(a));
    a->JoinLobby(Lobby);
    ASSERT_TRUE(WaitFor<RoomListEvent>(a));
    CreateRoom(a, "lost");

    // The link goes down, and meanwhile the server restarts: its goodbye never reaches alice.
    link->cut = true;
    link->since = Now();
    ASSERT_TRUE(WaitFor<ConnectionLostEvent>(a));
    m_host.Restart(DefaultSettings());
    m_server = m_host.Server();
    link->cut = false;

    ASSERT_TRUE(
        StepUntil([&] { return a.Count<LeftRoomEvent>() > 0 || a.Count<DisconnectedEvent>() > 0; }, 20000));
    ASSERT_EQ(a.Count<LeftRoomEvent>(), 1u) << "no word on the lost place";
    EXPECT_TRUE(a.Last<LeftRoomEvent>()->placeGone);
    EXPECT_FALSE(a->InRoom());
}

INSTANTIATE_TEST_SUITE_P(Transports, RoomDrain, ::testing::Values(TransportKind::Memory), TransportName);

}  // namespace
}  // namespace net::testing

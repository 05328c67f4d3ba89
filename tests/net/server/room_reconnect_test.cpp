// room_reconnect_test.cpp -- held places: who may take one back, what they count for, when there is none,
// and names in open mode.
#include "net/protocol/auth_token.h"
#include "tests/support/cut_transport.h"
#include "tests/support/room_fixture.h"

namespace net::testing {
namespace {

using namespace net::client;

constexpr std::uint32_t GraceMs = 3000;
constexpr std::uint32_t DetectMs = 200;

class RoomReconnect : public RoomFixture {
protected:
    void TearDown() override {
        m_raw.reset();  // before the network it is on
        RoomFixture::TearDown();
    }

    static server::ServerSettings Settings(server::AuthMode mode = server::AuthMode::Token,
                                           std::uint32_t graceMs = GraceMs) {
        server::ServerSettings s = DefaultSettings();
        s.reconnectGraceMs = graceMs;
        s.auth.mode = mode;
        s.auth.allowOpenMode = mode == server::AuthMode::Open;
        return s;
    }

    /// A client in the lobby whose link the test can cut (all such clients share one link).
    TestClient& JoinCuttable(const std::string& username, const std::string& address = {}) {
        TestClient& c = NewClient(username);
        c.session.reset();
        if (!address.empty()) {
            static_cast<MemoryTransport&>(*c.transport).SetAddress(address);
        }
        c.transport =
            std::make_unique<CutTransport>(std::move(c.transport), m_link, [this] { return Now(); });
        c.session = std::make_unique<ClientSession>(*c.transport);
        Connect(c, username, TestToken(username));
        EXPECT_TRUE(WaitFor<ConnectedEvent>(c));
        c->JoinLobby(Lobby);
        EXPECT_TRUE(WaitFor<RoomListEvent>(c));
        return c;
    }

    void Cut() {
        m_link->cut = true;
        m_link->since = Now();
    }

    /// What a bare connection signing in with these values is told: Welcome's resumed flag, or the reason
    /// it was sent away.
    struct HelloAnswer {
        bool welcomed = false;
        bool resumed = false;
        std::uint32_t refusal = 0;
    };
    HelloAnswer RawHello(const std::string& username, const std::string& token, const std::string& key) {
        HelloMessage hello;
        hello.username = username;
        hello.token = token;
        hello.nickname = "Nick-" + username;
        hello.resumeKey = key;
        std::vector<std::uint8_t> packet;
        EXPECT_TRUE(AppendMessage(packet, hello));
        return RawSend(packet);
    }
    HelloAnswer RawSend(const std::vector<std::uint8_t>& packet) {
        m_raw = NewTransport();
        const PeerId peer = m_raw->Connect("127.0.0.1", m_serverTransport->LocalPort());
        HelloAnswer answer;
        TransportEvent e;
        bool sent = false;
        StepUntil([&] {
            m_raw->Service(0);
            while (m_raw->Poll(e)) {
                if (e.type == TransportEventType::Connected && !sent) {
                    m_raw->Send(peer, Channel::Reliable, packet);
                    sent = true;
                } else if (e.type == TransportEventType::Disconnected) {
                    answer.refusal = e.reason;
                } else if (e.type == TransportEventType::Received) {
                    FrameReader frames(e.data);
                    MessageId id{};
                    std::span<const std::uint8_t> body;
                    while (frames.Next(id, body)) {
                        WelcomeMessage w;
                        if (id == MessageId::Welcome && DecodeBody(body, w)) {
                            answer.welcomed = true;
                            answer.resumed = w.resumed;
                        }
                    }
                }
            }
            return answer.welcomed || answer.refusal != 0;
        });
        return answer;
    }

    std::shared_ptr<LinkCut> m_link = std::make_shared<LinkCut>(LinkCut{false, 0, DetectMs});
    std::unique_ptr<Transport> m_raw;
};

TEST_P(RoomReconnect, AHeldPlaceIsTakenBackOnlyByItsAccountWithItsKey) {
    struct Case {
        const char* name;
        const char* user;
        bool withKey;
        bool resumed;
        bool placeStaysHeld;  // else it is given up: removed as on leave
    };
    const Case cases[] = {
        {"the same account with the key", "alice", true, true, false},
        {"another account with the stolen key", "mallory", true, false, true},
        {"the same account in a new session, no key", "alice", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer(Settings());
        m_link->cut = false;
        TestClient& a = JoinCuttable("alice");
        TestClient& b = Join("bob");
        CreateRoom(a, "room");
        JoinRoom(b, "room");
        SpawnOn(a, Object("Character", {}));
        const std::string key = a->ResumeKey();
        ASSERT_FALSE(key.empty());
        a->SetReconnectPolicy({.enabled = false});  // the raw connection below speaks for it
        Cut();
        ASSERT_TRUE(WaitFor<PlayerAwayEvent>(b));
        EXPECT_EQ(m_server->HeldSeatCount(), 1u);

        const HelloAnswer answer = RawHello(c.user, TestToken(c.user), c.withKey ? key : std::string());
        ASSERT_TRUE(answer.welcomed) << answer.refusal;
        EXPECT_EQ(answer.resumed, c.resumed);
        Settle();
        EXPECT_EQ(m_server->HeldSeatCount(), c.placeStaysHeld ? 1u : 0u);
        // Taken back or still held, the place is there; given up, its player and objects went.
        const bool present = c.resumed || c.placeStaysHeld;
        EXPECT_EQ(b.Count<PlayerLeftEvent>(), present ? 0u : 1u);
        EXPECT_EQ(b->Players().size(), present ? 2u : 1u);
        EXPECT_EQ(b->Model().views.size(), present ? 1u : 0u);
        if (c.resumed) {
            ASSERT_TRUE(WaitFor<PlayerAwayEvent>(b, 2));
            EXPECT_FALSE(b.Last<PlayerAwayEvent>()->away);
        }
        m_raw.reset();
    }
}

TEST_P(RoomReconnect, AHeldPlaceOfAFullRoomGoesWhenSomeoneElseWantsIn) {
    StartServer(Settings());
    TestClient& a = JoinCuttable("alice");
    TestClient& b = Join("bob");
    RoomOptions options;
    options.maxPlayers = 2;
    CreateRoom(a, "pair", options);
    JoinRoom(b, "pair");
    a->SetReconnectPolicy({.enabled = false});
    Cut();
    ASSERT_TRUE(WaitFor<PlayerAwayEvent>(b));
    EXPECT_EQ(m_server->HeldSeatCount(), 1u);

    // The held place kept the room full; a live player wanting in takes it at once, not at its expiry.
    TestClient& c = Join("carol");
    JoinRoom(c, "pair");
    EXPECT_EQ(c->Players().size(), 2u);
    EXPECT_EQ(c.Count<JoinFailedEvent>(), 0u);
    ASSERT_TRUE(WaitFor<PlayerLeftEvent>(b));
    EXPECT_EQ(b.Last<PlayerLeftEvent>()->actor, 1);
    EXPECT_EQ(m_server->HeldSeatCount(), 0u);
}

TEST_P(RoomReconnect, HeldPlacesAreBoundedPerAddressAndSoAreTheRoomNamesTheyKeep) {
    server::ServerSettings settings = Settings();
    settings.limits.maxHeldPlacesPerAddress = 2;
    StartServer(settings);
    // Four accounts from one address each make a room and drop on purpose.
    std::vector<TestClient*> squatters;
    for (int i = 0; i < 4; ++i) {
        TestClient& s = JoinCuttable("squatter" + std::to_string(i), "10.6.6.6");
        CreateRoom(s, "squat-" + std::to_string(i));
        s->SetReconnectPolicy({.enabled = false});
        squatters.push_back(&s);
    }
    Cut();
    ASSERT_TRUE(StepUntil([&] { return m_server->PeerCount() == 0; }, DetectMs + 500));
    Settle();
    // Two places stay held; the others went as on leave, and with them the rooms only they kept.
    EXPECT_EQ(m_server->HeldSeatCount(), 2u);
    EXPECT_EQ(m_server->RoomCount(), 2u);
    // Another address is not bounded by theirs.
    m_link->cut = false;
    TestClient& b = JoinCuttable("bob", "10.1.1.1");
    CreateRoom(b, "bobs");
    b->SetReconnectPolicy({.enabled = false});
    Cut();
    ASSERT_TRUE(StepUntil([&] { return m_server->PeerCount() == 0; }, DetectMs + 500));
    EXPECT_EQ(m_server->HeldSeatCount(), 3u);
    EXPECT_EQ(m_server->RoomCount(), 3u);
}

TEST_P(RoomReconnect, AGoodbyeOrAServerWithoutGraceRemovesAtOnce) {
    struct Case {
        const char* name;
        std::uint32_t graceMs;
        bool goodbye;  // the client disconnects on purpose; else its link is cut
    };
    const Case cases[] = {
        {"a goodbye", GraceMs, true},
        {"a lost link on a server without grace", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartServer(Settings(server::AuthMode::Token, c.graceMs));
        m_link->cut = false;
        TestClient& a = JoinCuttable("alice");
        TestClient& b = Join("bob");
        CreateRoom(a, "room");
        JoinRoom(b, "room");
        if (c.goodbye) {
            a->Disconnect();
        } else {
            Cut();
        }
        ASSERT_TRUE(StepUntil([&] { return b.Count<PlayerLeftEvent>() == 1; }, DetectMs + 200));
        EXPECT_EQ(b.Count<PlayerAwayEvent>(), 0u);
        EXPECT_EQ(m_server->HeldSeatCount(), 0u);
        EXPECT_EQ(m_server->Stats().seatsHeld, 0u);
    }
}

TEST_P(RoomReconnect, OpenModeRefusesANameInUseLiveOrHeld) {
    StartServer(Settings(server::AuthMode::Open));
    TestClient& a = JoinCuttable("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");

    // A live connection has the name: a second is refused with a clear reason, the first stays.
    TestClient& copy = NewClient("alice");
    Connect(copy, "alice", "");
    ASSERT_TRUE(WaitFor<DisconnectedEvent>(copy));
    EXPECT_EQ(copy.Last<DisconnectedEvent>()->cause, DisconnectReason::NameTaken);
    EXPECT_EQ(a.Count<DisconnectedEvent>(), 0u);
    EXPECT_TRUE(a->InRoom());

    // Held, the name is still his: only his key takes it back.
    Cut();
    ASSERT_TRUE(WaitFor<PlayerAwayEvent>(b));
    const HelloAnswer keyless = RawHello("alice", "", "");
    EXPECT_EQ(keyless.refusal, static_cast<std::uint32_t>(DisconnectReason::NameTaken));
    EXPECT_EQ(m_server->HeldSeatCount(), 1u);
    m_link->cut = false;
    ASSERT_TRUE(WaitFor<ConnectionResumedEvent>(a));
    EXPECT_EQ(a->LocalActor(), 1);
    EXPECT_EQ(b.Count<PlayerLeftEvent>(), 0u);
}

TEST_P(RoomReconnect, ReconnectingTriesWithGrowingWaitsAndLeavingEndsIt) {
    StartServer(Settings());
    TestClient& a = JoinCuttable("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    Cut();
    ASSERT_TRUE(WaitFor<ConnectionLostEvent>(a));
    EXPECT_EQ(a->State(), SessionState::Reconnecting);
    EXPECT_TRUE(a->Reconnecting());
    EXPECT_EQ(a->LocalActor(), 1) << "the room model stays while away";
    // Attempts through the dead link fail at once; they come at doubling waits (0.25, 0.5, 1, 2 s), not
    // every step.
    StepFrames(4000);
    EXPECT_GE(m_link->refusedConnects, 3u);
    EXPECT_LE(m_link->refusedConnects, 5u);
    EXPECT_TRUE(a->Reconnecting());
    ASSERT_TRUE(a->LeaveRoom());
    EXPECT_FALSE(a->Reconnecting());
    EXPECT_EQ(a->State(), SessionState::Disconnected);
    ASSERT_TRUE(WaitFor<LeftRoomEvent>(a));
    EXPECT_EQ(a.Count<ConnectionResumedEvent>(), 0u);
    m_link->cut = false;
    StepFrames(2000);
    EXPECT_EQ(a.Count<ConnectionResumedEvent>(), 0u) << "no attempt after the leave";
    EXPECT_EQ(m_server->HeldSeatCount(), 0u);
    EXPECT_EQ(b.Count<PlayerLeftEvent>(), 1u) << "the place went when its grace ended";
}

TEST_P(RoomReconnect, APlaceTakenBackCanBeTakenBackAgainAfterTheNextDrop) {
    StartServer(Settings());
    TestClient& a = JoinCuttable("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    std::string previous = a->ResumeKey();
    for (int drop = 1; drop <= 3; ++drop) {
        SCOPED_TRACE(drop);
        Cut();
        ASSERT_TRUE(WaitFor<ConnectionLostEvent>(a, static_cast<std::size_t>(drop)));
        m_link->cut = false;
        ASSERT_TRUE(WaitFor<ConnectionResumedEvent>(a, static_cast<std::size_t>(drop)));
        // Each room entry hands out a fresh key: the one used is spent, the next drop needs a new one.
        EXPECT_FALSE(a->ResumeKey().empty());
        EXPECT_NE(a->ResumeKey(), previous);
        previous = a->ResumeKey();
        EXPECT_EQ(a->LocalActor(), 1);
    }
    Settle();
    EXPECT_EQ(b.Count<PlayerLeftEvent>(), 0u);
    EXPECT_EQ(b->Players().size(), 2u);
    EXPECT_EQ(m_server->HeldSeatCount(), 0u);
}

TEST_P(RoomReconnect, AHelloWithAResumeKeyPastItsBoundIsMalformed) {
    StartServer(Settings());
    HelloMessage hello;
    hello.username = "alice";
    hello.token = TestToken("alice");
    std::vector<std::uint8_t> fits;
    ASSERT_TRUE(AppendMessage(fits, hello));
    // The body as the bound allows it, then one key byte more than it allows.
    std::vector<std::uint8_t> body(fits.begin() + 1, fits.end());
    ReadStream lengthOf(body);
    std::uint64_t length = 0;
    ASSERT_TRUE(SerializeVarint(lengthOf, length, UINT32_MAX));
    body.erase(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(lengthOf.Position()));
    ASSERT_EQ(body.back(), 0) << "the empty key ends the body";
    body.back() = static_cast<std::uint8_t>(MaxResumeKeyBytes + 1);
    body.insert(body.end(), MaxResumeKeyBytes + 1, 'a');
    std::vector<std::uint8_t> packet{static_cast<std::uint8_t>(MessageId::Hello)};
    WriteStream w(packet);
    std::uint64_t size = body.size();
    ASSERT_TRUE(SerializeVarint(w, size, UINT32_MAX));
    packet.insert(packet.end(), body.begin(), body.end());
    const HelloAnswer answer = RawSend(packet);
    EXPECT_FALSE(answer.welcomed);
    EXPECT_EQ(answer.refusal, static_cast<std::uint32_t>(DisconnectReason::MalformedMessage));
}

INSTANTIATE_TEST_SUITE_P(Transports, RoomReconnect, ::testing::Values(TransportKind::Memory), TransportName);

}  // namespace
}  // namespace net::testing

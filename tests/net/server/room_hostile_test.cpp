// room_hostile_test.cpp -- bad bytes and floods drop the offender and nobody else.
#include "tests/support/room_fixture.h"

namespace net::testing {
namespace {

using namespace net::client;

class RoomHostile : public RoomFixture {};

std::vector<std::uint8_t> Frame(MessageId id, std::vector<std::uint8_t> body) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST_P(RoomHostile, OffenderIsDroppedWithItsReasonAndTheRoomGoesOn) {
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> packets;
        DisconnectReason reason;
    };
    // Few messages, many bytes: 72 RPCs of 20 KB, past the byte burst, far under any message count.
    RpcMessage wideRpc;
    wideRpc.method = "DisplayMessageRPC";
    wideRpc.target = RpcTarget::Others;
    for (int i = 0; i < 5; ++i) {
        wideRpc.parameters.push_back(std::string(4000, 'x'));
    }
    std::vector<std::uint8_t> widePacket;
    for (int i = 0; i < 3; ++i) {
        AppendMessage(widePacket, wideRpc);
    }
    const std::vector<std::vector<std::uint8_t>> flood(24, widePacket);
    // Just over the server's 64 KiB: under what ENet itself lets through, so the server's own check is hit.
    RpcMessage bigRpc;
    bigRpc.method = "DisplayMessageRPC";
    std::vector<std::uint8_t> oversized;
    while (oversized.size() <= 64 * 1024) {
        const std::size_t left = 64 * 1024 + 32 - oversized.size();
        bigRpc.parameters.push_back(std::string(std::min<std::size_t>(4000, left), 'x'));
        oversized.clear();
        AppendMessage(oversized, bigRpc);
    }
    ASSERT_LE(oversized.size(), 64u * 1024 + 256);
    const Case cases[] = {
        {"garbage", {{0xde, 0xad, 0xbe, 0xef, 0x01}}, DisconnectReason::MalformedMessage},
        {"frame length past the end",
         {{static_cast<std::uint8_t>(MessageId::Rpc), 50, 1, 2}},
         DisconnectReason::MalformedMessage},
        {"body with trailing bytes",
         {Frame(MessageId::SetScore, {0x02, 0x00})},
         DisconnectReason::MalformedMessage},
        {"server-to-client id",
         {Frame(MessageId::MasterChanged, {2, 2})},
         DisconnectReason::MalformedMessage},
        {"bad value tag in an RPC",
         {Frame(MessageId::Rpc, {0, 0, 0, 0, 0, 1, 0, 1, 'M', 1, 99})},
         DisconnectReason::MalformedMessage},
        {"flood of bytes", flood, DisconnectReason::Flood},
        {"oversized packet", {oversized}, DisconnectReason::MessageTooLarge},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        StartServer(DefaultSettings());
        TestClient& a = Join("alice");
        TestClient& b = Join("bob");
        TestClient& c = Join("carol");
        CreateRoom(a, "room");
        JoinRoom(b, "room");
        JoinRoom(c, "room");
        Settle();

        for (const auto& packet : k.packets) {
            ASSERT_TRUE(b->SendRaw(Channel::Reliable, packet));
        }
        ASSERT_TRUE(WaitFor<DisconnectedEvent>(b));
        EXPECT_EQ(b.Last<DisconnectedEvent>()->cause, k.reason);
        ASSERT_TRUE(WaitFor<PlayerLeftEvent>(a));
        EXPECT_EQ(a.Last<PlayerLeftEvent>()->actor, 2);

        // The others are still connected and still talk.
        Settle();
        const std::size_t heard = a.Count<RpcEvent>();  // what the offender got through before his drop
        ASSERT_TRUE(c->SendRpc(1, "DisplayMessageRPC", {"still here"}, RpcTarget::Others));
        ASSERT_TRUE(WaitFor<RpcEvent>(a, heard + 1));
        EXPECT_EQ(a.Last<RpcEvent>()->sender, 3);
        EXPECT_EQ(a.Count<DisconnectedEvent>(), 0u);
        EXPECT_EQ(c.Count<DisconnectedEvent>(), 0u);
        EXPECT_EQ(m_server->PeerCount(), 2u);
    }
}

TEST_P(RoomHostile, NothingIsHeardBeforeAuthentication) {
    TestClient& a = Join("alice");
    CreateRoom(a, "room");
    // A raw transport that skips the Hello and asks to join straight away.
    std::unique_ptr<Transport> intruder = NewTransport();
    const PeerId peer = intruder->Connect("127.0.0.1", m_serverTransport->LocalPort());
    bool connected = false;
    TransportEvent e;
    ASSERT_TRUE(StepUntil([&] {
        intruder->Service(0);
        while (intruder->Poll(e)) {
            connected = connected || e.type == TransportEventType::Connected;
        }
        return connected;
    }));
    JoinRoomMessage join;
    join.name = "room";
    std::vector<std::uint8_t> packet;
    ASSERT_TRUE(AppendMessage(packet, join));
    ASSERT_TRUE(intruder->Send(peer, Channel::Reliable, packet));
    std::uint32_t reason = 0;
    ASSERT_TRUE(StepUntil([&] {
        intruder->Service(0);
        while (intruder->Poll(e)) {
            if (e.type == TransportEventType::Disconnected) {
                reason = e.reason;
            }
        }
        return reason != 0;
    }));
    EXPECT_EQ(reason, static_cast<std::uint32_t>(DisconnectReason::AuthFailed));
    Settle();
    EXPECT_EQ(a.Count<PlayerEnteredEvent>(), 0u);
}

TEST_P(RoomHostile, SilentConnectionsTimeOutBeforeAuthentication) {
    server::ServerSettings settings = DefaultSettings();
    settings.limits.authTimeoutMs = 30;
    StartServer(settings);
    std::unique_ptr<Transport> idle = NewTransport();
    idle->Connect("127.0.0.1", m_serverTransport->LocalPort());
    // The idle side keeps its transport serviced (ENet's handshake needs it) but never says Hello.
    ASSERT_TRUE(StepUntil([&] {
        idle->Service(0);
        return m_server->PeerCount() == 1;
    }));
    ASSERT_TRUE(StepUntil(
        [&] {
            idle->Service(0);
            return m_server->PeerCount() == 0;
        },
        20000));
}

TEST_P(RoomHostile, PropertyLimitsDisconnectTheOffender) {
    TestClient& a = Join("alice");
    TestClient& b = Join("bob");
    CreateRoom(a, "room");
    JoinRoom(b, "room");
    TextTable tooMany;
    for (int i = 0; i < 100; ++i) {
        tooMany.Set("k" + std::to_string(i), std::int32_t{i});
    }
    ASSERT_TRUE(b->SetPlayerProperties(tooMany));
    ASSERT_TRUE(WaitFor<DisconnectedEvent>(b));
    EXPECT_EQ(b.Last<DisconnectedEvent>()->cause, DisconnectReason::LimitExceeded);
    ASSERT_TRUE(WaitFor<PlayerLeftEvent>(a));
    EXPECT_EQ(a.Count<PlayerPropertiesChangedEvent>(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Transports, RoomHostile,
                         ::testing::Values(TransportKind::Memory, TransportKind::Enet), TransportName);

}  // namespace
}  // namespace net::testing

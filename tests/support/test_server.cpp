// test_server.cpp -- starting, stepping and reaching the test room server.
#include "tests/support/test_server.h"

#include <chrono>
#include <thread>

#include "net/protocol/auth_token.h"
#include "net/transport/enet_transport.h"

namespace net::testing {

namespace {

// The steady clock's starting point is arbitrary, so a value means something only as a difference;
// Now() subtracts the one Start() took.
std::uint64_t SteadyMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

bool IsMemory(TransportKind kind) {
    return kind == TransportKind::Memory || kind == TransportKind::LossyMemory;
}

}  // namespace

const char* ToString(TransportKind kind) {
    switch (kind) {
        case TransportKind::Memory:
            return "Memory";
        case TransportKind::LossyMemory:
            return "LossyMemory";
        case TransportKind::Enet:
            return "Enet";
        case TransportKind::Offline:
            return "Offline";
    }
    return "?";
}

std::string TransportName(const ::testing::TestParamInfo<TransportKind>& info) {
    return ToString(info.param);
}

server::ServerSettings TestServerSettings() {
    server::ServerSettings s;
    s.auth.mode = server::AuthMode::Token;
    s.auth.tokenKey = TestTokenKey;
    s.auth.unixClock = [] { return TestUnixTime; };
    s.limits.roomListIntervalMs = 50;
    return s;
}

std::string TestToken(const std::string& username) {
    // Expires an hour after the fixed clock, at 1,700,003,600. TestServerSettings() gives the
    // server a clock that stays at TestUnixTime, so the token does not run out however long a test
    // takes.
    return SignToken({username, TestUnixTime + 3600}, TestTokenKey);
}

RoomOptions GameRoomOptions(std::uint8_t maxPlayers) {
    RoomOptions o;
    o.maxPlayers = maxPlayers;
    o.properties.Set("MI", std::int32_t{2});
    o.properties.Set("C0", "Island");
    o.properties.Set("PW", nullptr);
    o.properties.Set("PVP", true);
    o.properties.Set("PV", false);
    // MI is the one property set above that is not listed here; PW is listed although its value is
    // null.
    o.lobbyListedKeys = {"C0", "PW", "PVP", "PV"};
    return o;
}

TestServer::~TestServer() {
    Stop();
}

void TestServer::Start(TransportKind kind, server::ServerSettings settings, std::uint64_t seed) {
    Stop();
    m_kind = kind;
    m_realStart = SteadyMs();
    // Offline leaves server, transport and network null, so Port() gives 0 and Service() does
    // nothing.
    if (kind == TransportKind::Offline) {
        return;
    }
    if (IsMemory(kind)) {
        m_network = std::make_unique<MemoryNetwork>(seed);
        m_network->SetConditions(kind == TransportKind::LossyMemory ? LossyLink : CleanLink);
        // m_memoryNow is not reset by Stop() or Start(), so a new network picks up at the time the
        // last one reached and Now() does not run backwards between memory runs.
        m_network->SetTime(m_memoryNow);
        m_transport = std::make_unique<MemoryTransport>(*m_network);
    } else {
        m_transport = std::make_unique<EnetTransport>(serverEnet);
    }
    // A failed assertion returns from this function only: m_server stays null and the caller runs
    // on.
    ASSERT_TRUE(m_transport->Listen("127.0.0.1", 0, 64));
    m_server = std::make_unique<server::RoomServer>(*m_transport, std::move(settings));
}

void TestServer::Restart(server::ServerSettings settings) {
    ASSERT_NE(m_server, nullptr);
    // Read before the transport goes, since Port() gives 0 without one and listening on 0 would
    // not keep the old port.
    const std::uint16_t port = Port();
    m_server->Shutdown();
    m_server.reset();
    m_transport.reset();
    // The network outlives the restart, so client transports made earlier still meet the new
    // listener on it.
    if (m_network) {
        m_transport = std::make_unique<MemoryTransport>(*m_network);
    } else {
        m_transport = std::make_unique<EnetTransport>(serverEnet);
    }
    ASSERT_TRUE(m_transport->Listen("127.0.0.1", port, 64));
    m_server = std::make_unique<server::RoomServer>(*m_transport, std::move(settings));
}

void TestServer::Stop() {
    // Reverse order of construction: the server was built on the transport, and a memory transport
    // on the network.
    m_server.reset();
    m_transport.reset();
    m_network.reset();
}

std::unique_ptr<Transport> TestServer::NewTransport() {
    if (m_network) {
        return std::make_unique<MemoryTransport>(*m_network);
    }
    return std::make_unique<EnetTransport>(clientEnet);
}

std::uint16_t TestServer::Port() const {
    return m_transport ? m_transport->LocalPort() : 0;
}

void TestServer::Advance(std::uint32_t ms) {
    // Offline also runs on the stepped clock, just without a network to pass it to. On ENet, ms
    // only scales the sleep: 5 gives 250 microseconds.
    if (m_kind != TransportKind::Enet) {
        m_memoryNow += ms;
        if (m_network) {
            m_network->SetTime(m_memoryNow);
        }
    } else {
        // Loopback answers in well under a millisecond; a short sleep lets the other side's packets in.
        std::this_thread::sleep_for(std::chrono::microseconds(200 + 10 * ms));
    }
}

std::uint64_t TestServer::Now() const {
    // Restart() leaves m_realStart alone, so ENet time runs on across it.
    return m_kind == TransportKind::Enet ? SteadyMs() - m_realStart : m_memoryNow;
}

std::uint64_t TestServer::SettleMs() const {
    if (m_kind == TransportKind::Enet) {
        return 60;  // loopback round trips take well under a millisecond: a generous margin
    }
    const LinkConditions& link = m_kind == TransportKind::LossyMemory ? LossyLink : CleanLink;
    // For LossyLink this is 2 * (20 + 10) + 20 = 80 ms.
    return 2u * (link.latencyMs + link.jitterMs) + 20u;
}

void TestServer::Service() {
    if (m_server) {
        m_server->Service(Now());
    }
}

}  // namespace net::testing

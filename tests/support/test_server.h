// test_server.h -- the one room-server harness of the tests: a real RoomServer over the memory transport
// (stepped clock, chosen link conditions) or over ENet on loopback (OS-chosen port), and one StepUntil.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "net/protocol/messages.h"
#include "net/server/room_server.h"
#include "net/transport/enet_transport.h"
#include "net/transport/memory_transport.h"
#include "tests/support/step_until.h"

namespace net::testing {

/// How test clients reach the room server. Offline: the first client world runs the server in its own
/// process-local mode and the others attach to it (only the world fixtures know that kind).
enum class TransportKind { Memory, LossyMemory, Enet, Offline };

const char* ToString(TransportKind kind);
/// Names parameterised tests after their transport.
std::string TransportName(const ::testing::TestParamInfo<TransportKind>& info);
/// Every kind client worlds can reach a room server by: the room suites run on each.
inline auto AllTransportKinds() {
    return ::testing::Values(TransportKind::Memory, TransportKind::LossyMemory, TransportKind::Enet,
                             TransportKind::Offline);
}

constexpr std::int64_t TestUnixTime = 1'700'000'000;
constexpr const char* TestTokenKey = "room-fixture-key";
constexpr const char* Lobby = "KestruneLobby";

/// The links the memory transport simulates: a short clean hop, or a bad mobile link whose unreliable
/// channels also lose and duplicate packets.
constexpr LinkConditions CleanLink{.latencyMs = 3};
constexpr LinkConditions LossyLink{.latencyMs = 20, .jitterMs = 10, .loss = 0.05, .duplicate = 0.05};

/// Token mode with the test key and a fixed clock; room lists every 50 ms.
server::ServerSettings TestServerSettings();
/// A token the test server accepts for username.
std::string TestToken(const std::string& username);
/// The room options the game creates rooms with: its properties and lobby-listed keys.
RoomOptions GameRoomOptions(std::uint8_t maxPlayers = 8);

class TestServer {
public:
    TestServer() = default;
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    /// Starts (or restarts) a server. Offline starts none: the client world that goes offline holds it.
    void Start(TransportKind kind, server::ServerSettings settings = TestServerSettings(),
               std::uint64_t seed = 7);
    /// Stops the server; clients must have gone first (their goodbyes go through its network).
    void Stop();
    /// The server shuts down (everyone is told ServerShutdown) and a new one starts on the same port and
    /// network, empty, as after an operator's restart. Not offline.
    void Restart(server::ServerSettings settings = TestServerSettings());

    TransportKind Kind() const { return m_kind; }
    /// Memory kinds: the network every transport of the test meets on; null otherwise.
    MemoryNetwork* Network() const { return m_network.get(); }
    server::RoomServer* Server() const { return m_server.get(); }
    /// A bare client transport of the server's kind.
    std::unique_ptr<Transport> NewTransport();
    std::uint16_t Port() const;
    /// The server's listening transport; null offline.
    const Transport* Listener() const { return m_transport.get(); }

    /// Moves time on by ms (memory and offline: the stepped clock; ENet: real time passes, a fraction of it
    /// slept).
    void Advance(std::uint32_t ms);
    /// The test's clock in ms: stepped except on ENet, where it is real.
    std::uint64_t Now() const;
    /// How long everything in flight takes to arrive: twice the worst delay of the link, and a margin.
    std::uint64_t SettleMs() const;
    void Service();

    /// ENet settings of the server's socket (used at the next Start) and of client transports made from now
    /// on; ENet runs only.
    EnetSettings serverEnet;
    EnetSettings clientEnet;

private:
    TransportKind m_kind = TransportKind::Memory;
    std::unique_ptr<MemoryNetwork> m_network;
    std::unique_ptr<Transport> m_transport;
    std::unique_ptr<server::RoomServer> m_server;
    std::uint64_t m_memoryNow = 0;
    std::uint64_t m_realStart = 0;
};

}  // namespace net::testing

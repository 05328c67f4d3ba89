// room_fixture.h -- the test room server and client sessions in one process, over the memory transport or
// ENet.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "net/client/session/client_session.h"
#include "tests/support/test_server.h"

namespace net::testing {

/// One client: its transport, its session, and every event it delivered, in order.
struct TestClient {
    std::string name;
    std::unique_ptr<Transport> transport;
    std::unique_ptr<client::ClientSession> session;
    std::vector<client::SessionEvent> events;

    template <typename E>
    std::vector<E> All() const {
        std::vector<E> out;
        for (const auto& e : events) {
            if (const E* x = std::get_if<E>(&e)) {
                out.push_back(*x);
            }
        }
        return out;
    }
    template <typename E>
    std::size_t Count() const {
        return All<E>().size();
    }
    template <typename E>
    const E* Last() const {
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (const E* x = std::get_if<E>(&*it)) {
                return x;
            }
        }
        return nullptr;
    }
    client::ClientSession* operator->() { return session.get(); }
};

/// Creation data of one object at a fixed pose.
InstantiateData Object(const std::string& resource, ValueArray data, bool roomObject = false,
                       OwnershipOption ownership = OwnershipOption::Fixed);

class RoomFixture : public ::testing::TestWithParam<TransportKind> {
protected:
    static server::ServerSettings DefaultSettings() { return TestServerSettings(); }

    void SetUp() override;
    void TearDown() override;

    /// Starts (or restarts) the server with these settings.
    void StartServer(server::ServerSettings settings);
    /// A bare transport of the fixture's kind, for tests that speak below the session.
    std::unique_ptr<Transport> NewTransport();
    /// A new client with a valid token for username; not connected yet.
    TestClient& NewClient(const std::string& username);
    /// A client connected, signed in and in the lobby.
    TestClient& Join(const std::string& username);
    void Connect(TestClient& c, const std::string& username, const std::string& token);

    /// One step: time moves on 1 ms (memory) or real time passes (ENet); everyone is serviced.
    void Step();
    void StepFrames(int n);
    /// Steps until pred holds, at most maxSteps; true if it held.
    template <typename Pred>
    bool StepUntil(Pred pred, int maxSteps = 3000) {
        return testing::StepUntil([this] { Step(); }, pred, maxSteps);
    }
    /// Steps until client c has delivered n events of type E in total.
    template <typename E>
    bool WaitFor(TestClient& c, std::size_t n = 1) {
        return StepUntil([&] { return c.Count<E>() >= n; });
    }
    /// Lets everything in flight arrive (a fixed number of steps past the latency).
    void Settle();

    /// Creates a room with the game's lobby-listed keys and waits until the creator is in it.
    void CreateRoom(TestClient& c, const std::string& name, RoomOptions options = {},
                    const std::string& digest = {});
    void JoinRoom(TestClient& c, const std::string& name, const std::string& digest = {});
    /// Instantiates and waits for the creator's own echo; returns the server-given view id.
    std::uint32_t SpawnOn(TestClient& c, const InstantiateData& data);
    std::uint64_t Now() const { return m_host.Now(); }

    TestServer m_host;
    // The host's server and its listening transport, for tests that look below the fixture.
    server::RoomServer* m_server = nullptr;
    const Transport* m_serverTransport = nullptr;
    std::vector<std::unique_ptr<TestClient>> m_clients;
};

}  // namespace net::testing

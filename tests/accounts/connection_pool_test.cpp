// connection_pool_test.cpp -- the account service's accept path on its own: a connection accepted while
// every worker is busy, or just promised, gets a thread of its own; per-address counts and their exemption.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "accounts/connection_pool.h"
#include "tests/accounts/raw_connection.h"

namespace accounts {
namespace {

using namespace std::chrono_literals;
using testing::RawConnection;

std::string Get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
}

struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool held = false;

    void Hold() {
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        changed.wait_for(lock, 5s, [&] { return open; });
    }
    bool WaitHeld() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 3s, [&] { return held; });
    }
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
};

class ConnectionPoolTest : public ::testing::Test {
protected:
    void Start(ConnectionLimits limits) {
        m_server.Get("/quick", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("quick", "text/plain");
        });
        m_server.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
            m_gate.Hold();
            res.set_content("held", "text/plain");
        });
        m_server.Get("/close", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Connection", "close");
            res.set_content("closing", "text/plain");
        });
        m_server.SetLogger([this](const httplib::Request& req, const httplib::Response&) {
            std::lock_guard lock(m_gate.mutex);
            m_answered.push_back(req.path);
        });
        m_pool = std::make_unique<ConnectionPool>(std::move(limits), m_server);
        auto port = m_pool->Listen("127.0.0.1", 0);
        ASSERT_TRUE(port) << port.GetError().message;
        m_port = port.Value();
        m_pool->Start();
    }
    void TearDown() override {
        m_gate.Open();
        if (m_pool) {
            m_pool->Stop();
        }
    }

    HttpServer m_server;
    Gate m_gate;
    std::vector<std::string> m_answered;  ///< Paths the logger saw answered, under m_gate.mutex.
    std::unique_ptr<ConnectionPool> m_pool;
    std::uint16_t m_port = 0;
};

// One idle worker, then two connections back to back, the first a client that holds its connection open:
// the second is served while the first still holds its thread.
TEST_F(ConnectionPoolTest, ASecondConnectionIsNotQueuedBehindOneThatHoldsTheOnlyIdleWorker) {
    Start(ConnectionLimits{});
    {
        RawConnection first("127.0.0.1", m_port);
        first.Send(Get("/quick"));
        ASSERT_TRUE(first.Answered("quick", 3s));
    }
    std::this_thread::sleep_for(20ms);  // its worker now waits, idle
    RawConnection holding("127.0.0.1", m_port);
    holding.Send(Get("/hold"));
    RawConnection quick("127.0.0.1", m_port);
    quick.Send(Get("/quick"));
    EXPECT_TRUE(quick.Answered("quick", 3s)) << "queued behind the held connection";
    EXPECT_TRUE(m_gate.WaitHeld());
    m_gate.Open();
    EXPECT_TRUE(holding.Answered("held", 3s));
}

// Per-address bounds, and the addresses they leave out: a peer named uncounted (a proxy) opens more.
TEST_F(ConnectionPoolTest, OnlyCountedAddressesAreHeldToTheirBound) {
    ConnectionLimits limits;
    limits.maxPerAddress = 2;
    limits.uncounted = [](const std::string& address) { return address == "127.0.0.20"; };
    Start(std::move(limits));
    struct Case {
        const char* address;
        bool counted;
    };
    for (const Case& c : {Case{"127.0.0.10", true}, Case{"127.0.0.20", false}}) {
        SCOPED_TRACE(c.address);
        std::vector<std::unique_ptr<RawConnection>> clients;
        for (int i = 0; i < 4; ++i) {
            clients.push_back(std::make_unique<RawConnection>(c.address, m_port));
            ASSERT_TRUE(clients.back()->Connected());
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            SCOPED_TRACE(i);
            const bool refused = c.counted && i >= 2;
            EXPECT_EQ(clients[i]->ClosedWithin(refused ? 2000ms : 50ms), refused);
        }
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (c.counted && i >= 2) {
                continue;
            }
            clients[i]->Send(Get("/quick"));
            EXPECT_TRUE(clients[i]->Answered("quick", 3s)) << i;
        }
    }
}

// Listening on every IPv6 and IPv4 address at once, an IPv4 client is counted by its IPv4 address, the
// same text per-address limits and trusted proxies use.
TEST_F(ConnectionPoolTest, OnADualStackSocketAnIPv4PeerIsCountedByItsIPv4Address) {
    std::vector<std::string> seen;
    std::mutex mutex;
    ConnectionLimits limits;
    limits.uncounted = [&](const std::string& address) {
        std::lock_guard lock(mutex);
        seen.push_back(address);
        return false;
    };
    m_pool = std::make_unique<ConnectionPool>(std::move(limits), m_server);
    const auto port = m_pool->Listen("::", 0);
    if (!port) {
        GTEST_SKIP() << "no IPv6 here: " << port.GetError().message;
    }
    m_pool->Start();
    RawConnection client("127.0.0.10", port.Value());
    ASSERT_TRUE(client.Connected());
    EXPECT_FALSE(client.ClosedWithin(100ms));
    m_pool->Stop();
    std::lock_guard lock(mutex);
    EXPECT_EQ(seen, (std::vector<std::string>{"127.0.0.10"}));
}

// With every thread busy, connections wait up to the queue's bound; one more is closed at once, and the
// waiting one is served when a thread comes free.
TEST_F(ConnectionPoolTest, BeyondTheQueueAConnectionIsClosedAtOnce) {
    ConnectionLimits limits;
    limits.maxThreads = 1;
    limits.maxQueued = 1;
    Start(std::move(limits));
    RawConnection holding("127.0.0.1", m_port);
    holding.Send(Get("/hold"));
    ASSERT_TRUE(m_gate.WaitHeld());
    RawConnection waiting("127.0.0.2", m_port);
    waiting.Send(Get("/quick"));
    RawConnection refused("127.0.0.3", m_port);
    EXPECT_TRUE(refused.ClosedWithin(2000ms));
    EXPECT_FALSE(waiting.ClosedWithin(50ms));
    m_gate.Open();
    EXPECT_TRUE(holding.Answered("held", 3s));
    EXPECT_TRUE(waiting.Answered("quick", 3s));
}

// Connections from several addresses hold every thread without a whole request, saying nothing or
// dribbling one in a byte at a time: once a connection waits for a thread they give theirs up, and it is
// answered long before their request time.
TEST_F(ConnectionPoolTest, ConnectionsWithoutAWholeRequestGiveTheirThreadsUpToOneThatWaits) {
    ConnectionLimits limits;
    limits.maxThreads = 2;
    limits.requestTime = 60s;
    limits.idleGrace = 200ms;
    limits.busyRequestTime = 300ms;
    Start(std::move(limits));
    int round = 0;
    for (const bool dribbling : {false, true}) {
        SCOPED_TRACE(dribbling ? "dribbling" : "saying nothing");
        const std::string base = "127.0." + std::to_string(++round) + ".";
        RawConnection slowA(base + "10", m_port);
        RawConnection slowB(base + "11", m_port);
        std::atomic<bool> stop{false};
        std::thread dribble([&] {
            const std::string head = Get("/quick");
            for (std::size_t i = 0; dribbling && !stop && i + 4 < head.size(); ++i) {
                slowA.Send(head.substr(i, 1));
                slowB.Send(head.substr(i, 1));
                std::this_thread::sleep_for(100ms);
            }
        });
        std::this_thread::sleep_for(150ms);  // both now hold a thread
        RawConnection waiting(base + "12", m_port);
        waiting.Send(Get("/quick"));
        const bool answered = waiting.Answered("quick", 3s);
        stop = true;
        dribble.join();
        EXPECT_TRUE(answered);
    }
}

// An answer that says "Connection: close" ends the connection, even with a request already waiting behind
// it; every answer written reaches the logger.
TEST_F(ConnectionPoolTest, AnAnswerThatSaysCloseEndsTheConnectionWithWhatWaitsBehindIt) {
    Start(ConnectionLimits{});
    RawConnection client("127.0.0.1", m_port);
    ASSERT_TRUE(client.Send(Get("/quick") + Get("/close") + Get("/quick")));
    const std::string answers = client.ReadAll(3s);
    EXPECT_NE(answers.find("closing"), std::string::npos) << answers;
    EXPECT_EQ(answers.find("quick"), answers.rfind("quick")) << "answered after the close: " << answers;
    std::lock_guard lock(m_gate.mutex);
    EXPECT_EQ(m_answered, (std::vector<std::string>{"/quick", "/close"}));
}

}  // namespace
}  // namespace accounts

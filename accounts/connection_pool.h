// connection_pool.h -- the account service's connection threads: bounded per address and in time.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace accounts {

struct ConnectionLimits {
    std::size_t maxThreads = 128;
    std::size_t maxPerAddress = 16;
    /// Time to deliver a whole request, from accept or from the previous request.
    std::chrono::milliseconds requestTime{15000};
    std::uint16_t port = 0;  ///< The service's port: tells its connections from other sockets.
};

/// The HTTP server's task queue. Each task serves one accepted connection for its whole life, so a slow
/// client holds a thread: threads are added on demand up to maxThreads, each address may hold at most
/// maxPerAddress connections, and a connection that has not delivered a request within requestTime is
/// shut down (the library bounds each receive only, which a byte every few seconds never trips).
class ConnectionPool final : public httplib::TaskQueue {
public:
    explicit ConnectionPool(ConnectionLimits limits);
    ~ConnectionPool() override;
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

    /// Called on a worker thread once its connection's request has been read whole: restarts the
    /// connection's clock for the next request.
    static void RequestRead();

private:
    struct Connection {
        int fd = -1;
        std::string peer;  ///< "address:port"
        std::string address;
        std::chrono::steady_clock::time_point deadline;
    };
    struct Task {
        std::function<void()> fn;
        std::uint64_t connection = 0;  ///< 0: not tracked
    };

    /// The socket accept() just returned, found among the process's descriptors (the library hands the
    /// queue a closure only). 0 when it cannot be told.
    std::uint64_t Track();
    void Worker();
    void Watch();
    void Finish(std::uint64_t connection);

    ConnectionLimits m_limits;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_watchWake;
    std::deque<Task> m_tasks;
    std::map<std::uint64_t, Connection> m_connections;
    std::map<std::string, std::size_t> m_perAddress;
    std::uint64_t m_nextId = 1;
    std::size_t m_idle = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    std::thread m_watcher;
};

}  // namespace accounts

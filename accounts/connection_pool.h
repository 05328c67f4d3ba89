// connection_pool.h -- the account service's accept path: every connection counted per address, timed, and
// served by a bounded set of threads.
#pragma once

#include <httplib.h>

#include <atomic>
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

#include "accounts/account_types.h"

namespace accounts {

/// The HTTP library's request handling without its accept loop: ConnectionPool accepts and times each
/// connection and hands it here one request at a time. Routes are set as on any httplib::Server.
class HttpServer final : public httplib::Server {
public:
    HttpServer();

    /// Reads one request from stream, routes it and writes the answer. False when the connection must
    /// close; closed is set when the client asked to close it, or the answer said "Connection: close"
    /// (a refusal that left the body unread: its bytes must never be read as the next request).
    bool ServeRequest(httplib::Stream& stream, bool last, bool& closed);

    /// The library's logger is taken by ServeRequest, which learns from it how each answer ended; this one
    /// is called after it, once per answer written.
    void SetLogger(httplib::Logger logger) { m_logger = std::move(logger); }
    Server& set_logger(httplib::Logger) = delete;

private:
    httplib::Logger m_logger;
};

struct ConnectionLimits {
    std::size_t maxThreads = 128;
    std::size_t maxPerAddress = 16;
    /// Accepted connections waiting for a thread; more are closed at once. With maxThreads it bounds the
    /// descriptors connections take (a service's soft limit is often 1,024).
    std::size_t maxQueued = 512;
    /// Time to deliver a whole request, from the start of service or from the previous answer.
    std::chrono::milliseconds requestTime{15000};
    /// Time to deliver a whole request while connections wait for a thread: a client that dribbles its
    /// request then gives its thread up (real clients send a request at once).
    std::chrono::milliseconds busyRequestTime{2000};
    /// Longest wait for one receive or send.
    std::chrono::milliseconds ioTime{5000};
    /// Longest wait for the next request on a kept-alive connection (within requestTime).
    std::chrono::milliseconds keepAliveTime{5000};
    std::size_t keepAliveRequests = 1000;
    /// A new connection that has sent nothing for this long gives its thread up to one that waits for a
    /// thread (a kept-alive one between requests gives it up at once).
    std::chrono::milliseconds idleGrace{1000};
    /// Peers whose connections are not counted per address (proxies that carry many clients).
    std::function<bool(const std::string& address)> uncounted;
};

class DeadlineStream;

/// Owns the listening socket. The accept thread counts each new connection against its address and closes
/// it at once beyond maxPerAddress (or beyond maxQueued waiting); admitted ones are served by worker
/// threads, added on demand up to maxThreads, each request within requestTime (the library bounds each
/// receive only, which a byte every few seconds never trips).
class ConnectionPool {
public:
    ConnectionPool(ConnectionLimits limits, HttpServer& server);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    /// Binds and listens (port 0: the system picks one); returns the port.
    Result<std::uint16_t> Listen(const std::string& address, std::uint16_t port);
    /// Starts accepting on a thread of its own.
    void Start();
    /// Closes the listening socket and every connection, and waits for the threads; safe to call twice.
    void Stop();

private:
    struct Connection {
        int fd = -1;
        std::string address;
        std::uint16_t port = 0;
        bool counted = true;  ///< Held to its address's bound.
    };

    void Accept();
    void Admit(int fd, std::string address, std::uint16_t port);
    void Worker();
    void Serve(const Connection& connection);
    /// Waits up to `wait` for the first byte of a request; false when none comes in time, or when after
    /// `grace` another connection waits for a thread.
    bool WaitForRequest(DeadlineStream& stream, std::chrono::milliseconds wait,
                        std::chrono::milliseconds grace);
    void Finish(const Connection& connection);
    void UpdateStarved();  ///< Under m_mutex.

    ConnectionLimits m_limits;
    HttpServer& m_server;
    int m_listener = -1;
    int m_wake[2] = {-1, -1};  ///< A pipe that wakes the accept thread to stop.
    std::mutex m_mutex;
    std::condition_variable m_work;
    std::deque<Connection> m_waiting;
    std::map<int, Connection> m_open;  ///< Every admitted connection by descriptor, waiting or served.
    std::map<std::string, std::size_t> m_perAddress;
    /// More connections wait than idle threads can take, and no thread may be added; read without the lock.
    std::atomic<bool> m_starved{false};
    std::size_t m_idle = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

}  // namespace accounts

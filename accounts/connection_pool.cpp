// connection_pool.cpp -- accept, per-address counts, worker threads on demand and the request clock.
#include "accounts/connection_pool.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include "accounts/network_address.h"

namespace accounts {
namespace {

using Clock = std::chrono::steady_clock;

// Serves accepted connections on worker threads started on demand, limits how many an address
// holds open, and shuts down those whose request comes too late. enqueue records the new
// connection through Track and queues its task; a Worker runs the task, then Finish drops the
// record. Watch enforces the deadlines, which RequestRead restarts. One mutex guards the queue,
// the threads and the records. Connection id 0 means untracked: such a connection is served
// without a count or a deadline.
struct Endpoint {
    std::string address;
    std::uint16_t port = 0;
};

Endpoint ToEndpoint(const sockaddr_storage& storage) {
    if (storage.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        return Endpoint{AddressText(&in.sin_addr, sizeof(in.sin_addr)), ntohs(in.sin_port)};
    }
    if (storage.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
        return Endpoint{AddressText(&in6.sin6_addr, sizeof(in6.sin6_addr)), ntohs(in6.sin6_port)};
    }
    return Endpoint{};
}

/// Waits until fd is ready for events, at most until deadline; false on time out or error.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
        if (ready > 0) {
            return true;  // readable or hung up: the read that follows tells which
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

}  // namespace

/// One connection as the library reads it: buffered (its request reader takes a byte at a time), every
/// receive bounded by the request's deadline as well as by ioTime, and while `busy` (connections wait for
/// a thread) by busyTime from the request's start.
class DeadlineStream final : public httplib::Stream {
public:
    DeadlineStream(int fd, Endpoint peer, std::chrono::milliseconds ioTime, const std::atomic<bool>& busy,
                   std::chrono::milliseconds busyTime)
        : m_fd(fd), m_peer(std::move(peer)), m_ioTime(ioTime), m_busy(busy), m_busyTime(busyTime) {
        sockaddr_storage storage{};
        socklen_t length = sizeof(storage);
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
            m_local = ToEndpoint(storage);
        }
    }

    /// The next request must be read whole by deadline.
    void SetDeadline(Clock::time_point deadline) { m_deadline = deadline; }
    Clock::time_point Deadline() const { return m_deadline; }
    /// The request's first byte is here: busyTime counts from now.
    void RequestBegins() { m_started = Clock::now(); }
    bool HasBuffered() const { return m_offset < m_size; }
    bool PastDeadline() const { return Clock::now() >= m_deadline; }
    bool ReadyNow() const {
        pollfd p{m_fd, POLLIN, 0};
        return HasBuffered() || ::poll(&p, 1, 0) > 0;
    }
    /// Waits for the first byte of a request, at most `wait` and never past the deadline.
    bool WaitForRequest(std::chrono::milliseconds wait) {
        return HasBuffered() || WaitFor(m_fd, POLLIN, std::min(m_deadline, Clock::now() + wait));
    }

    bool is_readable() const override {
        if (HasBuffered()) {
            return true;
        }
        // In slices, so a request still dribbling in when the threads run out is cut short then.
        const auto until = std::min(m_deadline, Clock::now() + m_ioTime);
        for (;;) {
            const auto end = m_busy.load() ? std::min(until, m_started + m_busyTime) : until;
            if (WaitFor(m_fd, POLLIN, std::min(end, Clock::now() + std::chrono::milliseconds(50)))) {
                return true;
            }
            if (Clock::now() >= end) {
                return false;
            }
        }
    }
    bool is_writable() const override { return WaitFor(m_fd, POLLOUT, Clock::now() + m_ioTime); }

    ssize_t read(char* ptr, size_t size) override {
        if (!HasBuffered()) {
            if (!is_readable()) {
                return -1;
            }
            ssize_t n = -1;
            do {
                n = ::recv(m_fd, m_buffer, sizeof(m_buffer), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                return n;
            }
            m_offset = 0;
            m_size = static_cast<std::size_t>(n);
        }
        const std::size_t count = std::min(size, m_size - m_offset);
        std::memcpy(ptr, m_buffer + m_offset, count);
        m_offset += count;
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) {
            return -1;
        }
        ssize_t n = -1;
        do {
            n = ::send(m_fd, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = m_peer.address;
        port = m_peer.port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = m_local.address;
        port = m_local.port;
    }
    socket_t socket() const override { return m_fd; }

private:
    int m_fd;
    Endpoint m_peer;
    Endpoint m_local;
    std::chrono::milliseconds m_ioTime;
    const std::atomic<bool>& m_busy;
    std::chrono::milliseconds m_busyTime;
    Clock::time_point m_started = Clock::now();
    Clock::time_point m_deadline = Clock::time_point::max();
    char m_buffer[4096];
    std::size_t m_offset = 0;
    std::size_t m_size = 0;
};

namespace {
thread_local bool t_answerCloses = false;
}

HttpServer::HttpServer() {
    // Called once an answer is written, with the headers it went out with.
    httplib::Server::set_logger([this](const httplib::Request& req, const httplib::Response& res) {
        t_answerCloses = res.get_header_value("Connection") == "close";
        if (m_logger) {
            m_logger(req, res);
        }
    });
}

bool HttpServer::ServeRequest(httplib::Stream& stream, bool last, bool& closed) {
    t_answerCloses = false;
    const bool answered = process_request(stream, last, closed, nullptr);
    closed = closed || t_answerCloses;
    return answered;
}

ConnectionPool::ConnectionPool(ConnectionLimits limits, HttpServer& server)
    : m_limits(std::move(limits)), m_server(server) {}

ConnectionPool::~ConnectionPool() {
    Stop();
    for (int fd : {m_listener, m_wake[0], m_wake[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

Result<std::uint16_t> ConnectionPool::Listen(const std::string& address, std::uint16_t port) {
    const auto failed = [&](const char* step) {
        return MakeError(ErrorCode::Internal, "Could not " + std::string(step) + " " + address + ":" +
                                                  std::to_string(port) + ": " + std::strerror(errno));
    };
    if (m_listener >= 0) {
        return MakeError(ErrorCode::Internal, "The account service is already listening");
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
        return MakeError(ErrorCode::Internal, "Could not resolve the address " + address);
    }
    int fd = -1;
    for (const addrinfo* at = found; at && fd < 0; at = at->ai_next) {
        fd = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0) {
            continue;
        }
        // Only quick restarts: no SO_REUSEPORT, which would let another program of this user bind the
        // port too and take part of the requests. TCP_NODELAY is inherited by accepted sockets: a response
        // goes out in two writes and Nagle would hold the second for the client's delayed ACK.
        int yes = 1;
        int no = 0;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        if (at->ai_family == AF_INET6) {
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof(no));
        }
        if (::bind(fd, at->ai_addr, at->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    if (fd < 0) {
        return failed("bind");
    }
    // A burst of new connections must not overflow a short backlog: clients would see their first
    // request fail.
    if (::listen(fd, SOMAXCONN) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        ::close(fd);
        return failed("listen on");
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof(bound);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    m_listener = fd;
    return ToEndpoint(bound).port;
}

void ConnectionPool::Start() {
    if (m_listener >= 0 && !m_acceptor.joinable()) {
        m_acceptor = std::thread([this] { Accept(); });
    }
}

void ConnectionPool::Accept() {
    bool warnedFull = false;
    for (;;) {
        pollfd p[2] = {{m_listener, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            spdlog::error("account service: waiting for connections failed: {}", std::strerror(errno));
            return;
        }
        if (p[1].revents != 0) {
            return;  // stopping
        }
        sockaddr_storage peer{};
        socklen_t length = sizeof(peer);
        const int fd = ::accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EMFILE || errno == ENFILE) {
                // Out of descriptors: the connection waits in the backlog until one closes.
                if (!warnedFull) {
                    spdlog::warn("account service: out of file descriptors, new connections wait");
                    warnedFull = true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;  // a connection reset before it was accepted, or an interruption
        }
        warnedFull = false;
        const Endpoint endpoint = ToEndpoint(peer);
        Admit(fd, endpoint.address, endpoint.port);
    }
}

void ConnectionPool::Admit(int fd, std::string address, std::uint16_t port) {
    {
        std::lock_guard lock(m_mutex);
        const bool counted = !m_limits.uncounted || !m_limits.uncounted(address);
        auto& count = m_perAddress[address];
        const char* refusal = nullptr;
        if (m_stopping) {
            refusal = "stopping";
        } else if (counted && count >= m_limits.maxPerAddress) {
            refusal = "too many connections from its address";
        } else if (m_waiting.size() >= m_limits.maxQueued) {
            refusal = "too many connections waiting";
        }
        if (refusal) {
            if (count == 0) {
                m_perAddress.erase(address);
            }
            spdlog::debug("account service: closed a connection from {}: {}", address, refusal);
            ::close(fd);
            return;
        }
        if (counted) {
            ++count;
        } else if (count == 0) {
            m_perAddress.erase(address);
        }
        Connection connection{fd, std::move(address), port, counted};
        m_open[fd] = connection;
        m_waiting.push_back(std::move(connection));
        // An idle worker counts as idle until it wakes, so two connections accepted before it does would
        // both count on it, and the second would wait for the first to end. Compare waiting connections
        // with idle workers instead.
        if (m_waiting.size() > m_idle && m_threads.size() < m_limits.maxThreads) {
            m_threads.emplace_back([this] { Worker(); });
        }
        UpdateStarved();
    }
    m_work.notify_one();
}

void ConnectionPool::Worker() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_work.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
        --m_idle;
        if (m_stopping) {
            return;  // Stop() closes what still waits
        }
        const Connection connection = std::move(m_waiting.front());
        m_waiting.pop_front();
        UpdateStarved();
        lock.unlock();
        Serve(connection);
        lock.lock();
        Finish(connection);
    }
}

void ConnectionPool::Serve(const Connection& connection) {
    DeadlineStream stream(connection.fd, Endpoint{connection.address, connection.port}, m_limits.ioTime,
                          m_starved, m_limits.busyRequestTime);
    const std::size_t requests = std::max<std::size_t>(m_limits.keepAliveRequests, 1);
    for (std::size_t served = 0; served < requests; ++served) {
        stream.SetDeadline(Clock::now() + m_limits.requestTime);
        const bool first = served == 0;
        if (!WaitForRequest(stream, first ? m_limits.requestTime : m_limits.keepAliveTime,
                            first ? m_limits.idleGrace : std::chrono::milliseconds(0))) {
            if (first) {
                spdlog::debug("account service: closed a connection from {} that sent nothing",
                              connection.address);
            }
            return;
        }
        stream.RequestBegins();
        bool closed = false;
        const bool answered = m_server.ServeRequest(stream, served + 1 == requests, closed);
        if (!answered && stream.PastDeadline()) {
            spdlog::info("account service: closed a connection from {} that sent no whole request in time",
                         connection.address);
        }
        if (!answered || closed) {
            return;
        }
    }
}

void ConnectionPool::UpdateStarved() {
    m_starved = m_waiting.size() > m_idle && m_threads.size() >= m_limits.maxThreads;
}

bool ConnectionPool::WaitForRequest(DeadlineStream& stream, std::chrono::milliseconds wait,
                                    std::chrono::milliseconds grace) {
    // A connection with nothing to say gives its thread up, after the grace, as soon as an accepted one
    // has no thread to go to: idle connections from many addresses cannot keep new ones waiting.
    constexpr auto Slice = std::chrono::milliseconds(50);
    const auto start = Clock::now();
    const auto end = std::min(start + wait, stream.Deadline());
    for (;;) {
        const auto now = Clock::now();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        if (left.count() <= 0) {
            return false;
        }
        if (m_starved.load() && now - start >= grace) {
            return stream.ReadyNow();  // a request already here is served, not dropped
        }
        if (stream.WaitForRequest(std::min(left, Slice))) {
            return true;
        }
    }
}

void ConnectionPool::Finish(const Connection& connection) {
    ::shutdown(connection.fd, SHUT_RDWR);
    ::close(connection.fd);
    m_open.erase(connection.fd);
    const auto count = m_perAddress.find(connection.address);
    if (connection.counted && count != m_perAddress.end() && --count->second == 0) {
        m_perAddress.erase(count);
    }
}

void ConnectionPool::Stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Connections waiting for their next request would hold the stop for a whole wait. A descriptor
        // is closed only under this lock (Finish), so each one here is still the connection it names.
        for (const auto& [fd, connection] : m_open) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    if (m_wake[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const auto written = ::write(m_wake[1], &byte, 1);
    }
    m_work.notify_all();
    if (m_acceptor.joinable()) {
        m_acceptor.join();
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::lock_guard lock(m_mutex);
    while (!m_waiting.empty()) {
        const Connection connection = m_waiting.front();
        m_waiting.pop_front();
        Finish(connection);
    }
}

}  // namespace accounts

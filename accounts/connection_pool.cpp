// connection_pool.cpp -- worker threads on demand, per-address connection counts and the request clock.
#include "accounts/connection_pool.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spdlog/spdlog.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <charconv>
#include <filesystem>
#include <optional>

namespace accounts {
namespace {

struct Endpoint {
    std::string address;
    std::uint16_t port = 0;
};

std::optional<Endpoint> ToEndpoint(const sockaddr_storage& storage) {
    char text[INET6_ADDRSTRLEN] = {};
    if (storage.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(storage);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof(text));
        return Endpoint{text, ntohs(in.sin_port)};
    }
    if (storage.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(storage);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof(text));
        return Endpoint{text, ntohs(in6.sin6_port)};
    }
    return std::nullopt;
}

std::optional<Endpoint> LocalEnd(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return std::nullopt;
    }
    return ToEndpoint(storage);
}

std::optional<Endpoint> PeerEnd(int fd) {
    sockaddr_storage storage{};
    socklen_t length = sizeof(storage);
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
        return std::nullopt;
    }
    return ToEndpoint(storage);
}

std::string PeerText(const Endpoint& peer) {
    return peer.address + ":" + std::to_string(peer.port);
}

struct Current {
    ConnectionPool* pool = nullptr;
    std::uint64_t connection = 0;
};
thread_local Current t_current;

}  // namespace

ConnectionPool::ConnectionPool(ConnectionLimits limits) : m_limits(limits), m_watcher([this] { Watch(); }) {}

ConnectionPool::~ConnectionPool() {
    shutdown();
}

std::uint64_t ConnectionPool::Track() {
    // Runs on the listening thread right after accept(): the new connection is the one socket on our port
    // with a peer that no tracked connection has. Closed sockets drop out of the scan by themselves.
    std::vector<std::pair<int, Endpoint>> fresh;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc{}) {
            continue;
        }
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
            continue;
        }
        const auto local = LocalEnd(fd);
        if (!local || local->port != m_limits.port) {
            continue;
        }
        auto peer = PeerEnd(fd);
        if (!peer) {
            continue;  // the listening socket
        }
        const std::string text = PeerText(*peer);
        bool known = false;
        for (const auto& [id, connection] : m_connections) {
            known = known || (connection.fd == fd && connection.peer == text);
        }
        if (!known) {
            fresh.emplace_back(fd, std::move(*peer));
        }
    }
    if (fresh.size() != 1) {
        spdlog::debug("account service: could not tell the new connection ({} candidates)", fresh.size());
        return 0;
    }
    const auto& [fd, peer] = fresh.front();
    auto& count = m_perAddress[peer.address];
    if (count >= m_limits.maxPerAddress) {
        spdlog::debug("account service: closed a connection from {}: {} already open", peer.address, count);
        ::shutdown(fd, SHUT_RDWR);  // the library reads the end and closes it
        return 0;
    }
    ++count;
    const std::uint64_t id = m_nextId++;
    m_connections[id] =
        Connection{fd, PeerText(peer), peer.address, std::chrono::steady_clock::now() + m_limits.requestTime};
    return id;
}

void ConnectionPool::enqueue(std::function<void()> fn) {
    {
        std::lock_guard lock(m_mutex);
        const std::uint64_t id = Track();
        m_tasks.push_back(Task{std::move(fn), id});
        // An idle worker counts as idle until it wakes, so two connections accepted before it does would
        // both count on it, and the second would wait for the first to end (a kept-alive client can hold it
        // for the whole request time). Compare waiting tasks with idle workers instead.
        if (m_tasks.size() > m_idle && m_threads.size() < m_limits.maxThreads) {
            m_threads.emplace_back([this] { Worker(); });
        }
    }
    m_wake.notify_one();
    m_watchWake.notify_one();
}

void ConnectionPool::Worker() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        --m_idle;
        if (m_tasks.empty()) {
            return;  // stopping, and every accepted connection has been served
        }
        Task task = std::move(m_tasks.front());
        m_tasks.pop_front();
        lock.unlock();
        t_current = Current{this, task.connection};
        task.fn();  // serves the connection and closes it
        t_current = Current{};
        lock.lock();
        Finish(task.connection);
    }
}

void ConnectionPool::Finish(std::uint64_t connection) {
    const auto it = m_connections.find(connection);
    if (it == m_connections.end()) {
        return;
    }
    const auto count = m_perAddress.find(it->second.address);
    if (count != m_perAddress.end() && --count->second == 0) {
        m_perAddress.erase(count);
    }
    m_connections.erase(it);
}

void ConnectionPool::RequestRead() {
    const Current current = t_current;
    if (!current.pool || current.connection == 0) {
        return;
    }
    std::lock_guard lock(current.pool->m_mutex);
    const auto it = current.pool->m_connections.find(current.connection);
    if (it != current.pool->m_connections.end()) {
        it->second.deadline = std::chrono::steady_clock::now() + current.pool->m_limits.requestTime;
    }
}

void ConnectionPool::Watch() {
    using Clock = std::chrono::steady_clock;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        auto next = Clock::now() + std::chrono::seconds(1);
        const auto now = Clock::now();
        for (auto& [id, connection] : m_connections) {
            if (connection.deadline <= now) {
                // Only the socket still connected to the same peer: its number may have been reused.
                const auto peer = PeerEnd(connection.fd);
                if (peer && PeerText(*peer) == connection.peer) {
                    spdlog::info(
                        "account service: closed a connection from {} that sent no whole request in "
                        "time",
                        connection.address);
                    ::shutdown(connection.fd, SHUT_RDWR);
                }
                connection.deadline = Clock::time_point::max();
            } else if (connection.deadline < next) {
                next = connection.deadline;
            }
        }
        m_watchWake.wait_until(lock, next);
    }
}

void ConnectionPool::shutdown() {
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping && m_threads.empty() && !m_watcher.joinable()) {
            return;
        }
        m_stopping = true;
        // Connections waiting for their next request would hold the stop for a whole receive timeout.
        for (const auto& [id, connection] : m_connections) {
            const auto peer = PeerEnd(connection.fd);
            if (peer && PeerText(*peer) == connection.peer) {
                ::shutdown(connection.fd, SHUT_RDWR);
            }
        }
    }
    m_wake.notify_all();
    m_watchWake.notify_all();
    if (m_watcher.joinable()) {
        m_watcher.join();
    }
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
    for (auto& thread : threads) {
        thread.join();
    }
}

}  // namespace accounts

// raw_connection.h -- a raw TCP connection to a service on loopback from a chosen source address, for
// tests that hold connections open, trickle bytes or watch when the service closes them.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace accounts::testing {

class RawConnection {
public:
    RawConnection(const std::string& from, std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in remote{};
        remote.sin_family = AF_INET;
        remote.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
        m_connected = ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) == 0 &&
                      ::connect(m_fd, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) == 0;
    }
    ~RawConnection() { ::close(m_fd); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool Connected() const { return m_connected; }
    bool Send(std::string_view bytes) {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    /// True when the service closed the connection within the time.
    bool ClosedWithin(std::chrono::milliseconds time) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(time.count())) <= 0) {
            return false;
        }
        char buffer[512];
        return ::recv(m_fd, buffer, sizeof(buffer), 0) <= 0;
    }
    /// True when an answer holding `word` comes within the time (its head and body may come apart).
    bool Answered(const std::string& word, std::chrono::milliseconds time) {
        return ReadAll(time, word).find(word) != std::string::npos;
    }
    /// Everything that comes until the service closes the connection, `until` has come, or the time is up.
    std::string ReadAll(std::chrono::milliseconds time, const std::string& until = {}) {
        const auto end = std::chrono::steady_clock::now() + time;
        std::string text;
        while (until.empty() || text.find(until) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            pollfd p{m_fd, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
                break;
            }
            char buffer[512];
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            if (n <= 0) {
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

}  // namespace accounts::testing

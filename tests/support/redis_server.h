// redis_server.h -- a private Redis for the tests: its own server on a free loopback port, no persistence,
// working directory in a temporary folder, started on first use and stopped when the test process ends.
// Run as root, the server runs as "nobody". When it cannot start, Problem() says why and the tests that
// need it skip.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "tests/support/free_port.h"

namespace net::testing {

class RedisServer {
public:
    static RedisServer& Shared() {
        static RedisServer server;
        return server;
    }
    /// A server of the caller's own, for tests that stop or restart it.
    static std::unique_ptr<RedisServer> Own() { return std::unique_ptr<RedisServer>(new RedisServer()); }

    bool Running() const { return m_problem.empty(); }
    const std::string& Problem() const { return m_problem; }
    std::uint16_t Port() const { return m_port; }
    /// A key prefix no other test of this process uses, so tests share the server without meeting.
    static std::string NewPrefix() {
        static std::atomic<int> next{0};
        return "test" + std::to_string(getpid()) + "-" + std::to_string(next++) + ":";
    }

    /// Stops the server and starts it again on the same port with nothing in it, as a Redis without
    /// persistence comes back after a crash or an upgrade. False (and Problem() says why) when it did not.
    bool Restart() {
        Terminate();
        Launch();
        return Running();
    }

    /// Stops the server, as a Redis that crashed or lost its network; Restart() brings it back.
    void Stop() { Terminate(); }

    ~RedisServer() {
        Terminate();
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    RedisServer(const RedisServer&) = delete;
    RedisServer& operator=(const RedisServer&) = delete;

private:
    RedisServer() {
        std::random_device random;
        m_dir = std::filesystem::temp_directory_path() /
                ("kestrune-redis-" + std::to_string(getpid()) + "-" + std::to_string(random() % 100000));
        std::filesystem::create_directories(m_dir);
        if (std::system("command -v redis-server > /dev/null 2>&1") != 0) {
            m_problem = "redis-server not found (Debian package redis-server)";
            return;
        }
        if (geteuid() == 0 && ::chown(m_dir.c_str(), 65534, 65534) != 0) {
            m_problem = "cannot hand the Redis directory to nobody";
            return;
        }
        m_port = FreeLoopbackPort();
        if (m_port == 0) {
            m_problem = "no free loopback port";
            return;
        }
        Launch();
    }

    void Terminate() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            for (int i = 0; i < 100 && ::kill(m_pid, 0) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            m_pid = 0;
        }
    }

    void Launch() {
        m_problem.clear();
        const std::string pidFile = (m_dir / "redis.pid").string();
        const std::string log = (m_dir / "redis.log").string();
        // Loopback only, nothing written to disk, the server's own process in the background.
        const std::string command = std::string(geteuid() == 0 ? "runuser -u nobody -- " : "") +
                                    "redis-server --port " + std::to_string(m_port) +
                                    " --bind 127.0.0.1 --save '' --appendonly no --daemonize yes --dir '" +
                                    m_dir.string() + "' --pidfile '" + pidFile + "' --logfile '" + log + "'";
        std::error_code ec;
        std::filesystem::remove(pidFile, ec);
        if (std::system((command + " >> '" + (m_dir / "commands.log").string() + "' 2>&1").c_str()) != 0) {
            m_problem = "redis-server did not start (see " + log + ")";
            return;
        }
        for (int i = 0; i < 250 && m_pid <= 0; ++i) {
            std::ifstream in(pidFile);
            in >> m_pid;
            if (m_pid <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        if (m_pid <= 0 || !Answers()) {
            m_problem =
                "redis-server does not answer on port " + std::to_string(m_port) + " (see " + log + ")";
        }
    }

    bool Answers() const {
        for (int i = 0; i < 250; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(m_port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool up =
                fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            if (fd >= 0) {
                ::close(fd);
            }
            if (up) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::filesystem::path m_dir;
    std::string m_problem;
    std::uint16_t m_port = 0;
    pid_t m_pid = 0;
};

}  // namespace net::testing

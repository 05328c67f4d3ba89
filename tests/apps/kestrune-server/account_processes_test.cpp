// account_processes_test.cpp -- two kestrune-server processes with their account services over one
// PostgreSQL database, signed in to at the same time: one account per device, whichever process answers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "accounts/account_client.h"
#include "accounts/postgres_account_store.h"
#include "tests/accounts/postgres_cluster.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::uint16_t FreeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(fd);
    return port;
}

/// One server program, stopped (SIGTERM) when this goes.
class ServerProcess {
public:
    explicit ServerProcess(const fs::path& config) {
        const std::string binary = KESTRUNE_SERVER_BINARY;
        const std::string configArg = config.string();
        std::vector<std::string> args = {binary,     "--bind",  "127.0.0.1",   "--port", "0",
                                         "--config", configArg, "--log-level", "warn"};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, binary.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            m_pid = 0;
        }
    }
    ~ServerProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;
    bool Started() const { return m_pid > 0; }
    bool Alive() const {
        int status = 0;
        return m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == 0;
    }

private:
    pid_t m_pid = 0;
};

TEST(AccountProcesses, TwoServerProcessesShareOneDatabaseWithoutDuplicateAccounts) {
    auto& cluster = accounts::testing::PostgresCluster::Shared();
    if (!cluster.Running()) {
        GTEST_SKIP() << "PostgreSQL not available: " << cluster.Problem();
    }
    const std::string database = cluster.NewDatabase();
    ASSERT_FALSE(database.empty());
    std::string pattern = (fs::temp_directory_path() / "kestrune-account-processes-XXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    // Both processes sign with one key, as the machines of a cluster do.
    std::ofstream(root / "token.key") << "0123456789abcdef0123456789abcdef\n";
    fs::permissions(root / "token.key", fs::perms::owner_read | fs::perms::owner_write);

    std::vector<std::string> urls;
    std::vector<std::unique_ptr<ServerProcess>> processes;
    for (int i = 0; i < 2; ++i) {
        const std::uint16_t port = FreeTcpPort();
        ASSERT_NE(port, 0);
        const nlohmann::json settings = {{"auth", {{"mode", "token"}, {"tokenKeyFile", "token.key"}}},
                                         {"accounts",
                                          {{"port", port},
                                           {"dataDirectory", "state-" + std::to_string(i)},
                                           {"tokenKeyFile", "token.key"},
                                           {"rateBurst", 1000},
                                           {"postgresConnection", database}}}};
        const fs::path config = root / ("server-" + std::to_string(i) + ".json");
        std::ofstream(config) << settings.dump();
        processes.push_back(std::make_unique<ServerProcess>(config));
        ASSERT_TRUE(processes.back()->Started());
        urls.push_back("http://127.0.0.1:" + std::to_string(port));
    }
    // Up when each answers a sign-in.
    for (const auto& url : urls) {
        accounts::AccountClient client(accounts::AccountClientSettings{url, 1, 5});
        bool up = false;
        for (int i = 0; i < 200 && !up; ++i) {
            accounts::DeviceLoginRequest probe;
            probe.deviceId = "probe";
            up = static_cast<bool>(client.LoginWithDevice(probe));
            if (!up) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        ASSERT_TRUE(up) << url << " never answered";
    }

    constexpr int Threads = 8;
    constexpr int Devices = 10;
    std::vector<std::vector<std::string>> ids(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            accounts::AccountClient client(
                accounts::AccountClientSettings{urls[static_cast<std::size_t>(t % 2)]});
            for (int d = 0; d < Devices; ++d) {
                accounts::DeviceLoginRequest request;
                request.deviceId = "device-" + std::to_string(d);
                const auto login = client.LoginWithDevice(request);
                ids[static_cast<std::size_t>(t)].push_back(login ? login.Value().accountId : "error");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    std::set<std::string> distinct;
    for (int d = 0; d < Devices; ++d) {
        SCOPED_TRACE(d);
        for (int t = 0; t < Threads; ++t) {
            EXPECT_EQ(ids[static_cast<std::size_t>(t)][static_cast<std::size_t>(d)],
                      ids[0][static_cast<std::size_t>(d)]);
        }
        EXPECT_NE(ids[0][static_cast<std::size_t>(d)], "error");
        distinct.insert(ids[0][static_cast<std::size_t>(d)]);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(Devices));
    for (const auto& p : processes) {
        EXPECT_TRUE(p->Alive());
    }
    processes.clear();
    auto store = accounts::PostgresAccountStore::Open(database);
    ASSERT_TRUE(store);
    EXPECT_EQ(store.Value()->ListAccounts(0).Value().size(), static_cast<std::size_t>(Devices + 1))
        << "the devices and the probe";
    EXPECT_FALSE(fs::exists(root / "state-0" / "accounts.db")) << "no SQLite file beside PostgreSQL";
    fs::remove_all(root);
}

}  // namespace

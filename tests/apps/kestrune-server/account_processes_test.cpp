// account_processes_test.cpp -- two kestrune-server processes with their account services over one
// PostgreSQL database, signed in to at the same time: one account per device, whichever process answers.
#include <gtest/gtest.h>

#include <set>

#include <nlohmann/json.hpp>

#include "accounts/account_client.h"
#include "accounts/postgres_account_store.h"
#include "tests/accounts/postgres_cluster.h"
#include "tests/apps/kestrune-server/program_runner.h"

namespace {

using namespace program_testing;

// Starts two server processes on one PostgreSQL database and lets eight threads sign in the same
// ten devices through both at once. Each thread records the account ids it receives, and the lists
// are compared after the threads are joined. The database is then opened directly to count the
// accounts. The key file and a config per process must be on disk before the programs start, and
// sign-ins begin only after both processes have answered a probe.
TEST(AccountProcesses, TwoServerProcessesShareOneDatabaseWithoutDuplicateAccounts) {
    auto& cluster = accounts::testing::PostgresCluster::Shared();
    if (!cluster.Running()) {
        GTEST_SKIP() << "PostgreSQL not available: " << cluster.Problem();
    }
    const std::string database = cluster.NewDatabase();
    ASSERT_FALSE(database.empty());
    // mkdtemp writes the final name over the X's in place, so the string must be modifiable and
    // cannot be const.
    std::string pattern = (fs::temp_directory_path() / "kestrune-account-processes-XXXXXX").string();
    const fs::path root = mkdtemp(pattern.data());
    // Both processes sign with one key, as the machines of a cluster do.
    std::ofstream(root / "token.key") << "0123456789abcdef0123456789abcdef\n";
    fs::permissions(root / "token.key", fs::perms::owner_read | fs::perms::owner_write);

    std::vector<std::string> urls;
    std::vector<std::unique_ptr<RunningProgram>> processes;
    for (int i = 0; i < 2; ++i) {
        const std::uint16_t port = FreePort();
        ASSERT_NE(port, 0);
        // Four threads send 40 sign-ins to each process from one address, after up to 200 probes,
        // so a burst of 1000 keeps the rate limiter out of the result. Data directories are
        // separate, so the database is what the two account services share.
        const nlohmann::json settings = {{"auth", {{"mode", "token"}, {"tokenKeyFile", "token.key"}}},
                                         {"accounts",
                                          {{"port", port},
                                           {"dataDirectory", "state-" + std::to_string(i)},
                                           {"tokenKeyFile", "token.key"},
                                           {"rateBurst", 1000},
                                           {"postgresConnection", database}}}};
        const fs::path config = root / ("server-" + std::to_string(i) + ".json");
        std::ofstream(config) << settings.dump();
        processes.push_back(std::make_unique<RunningProgram>(
            std::vector<std::string>{"--bind", "127.0.0.1", "--port", "0", "--config", config.string(),
                                     "--log-level", "warn"},
            root / ("server-" + std::to_string(i) + ".log")));
        ASSERT_TRUE(processes.back()->Started());
        urls.push_back("http://127.0.0.1:" + std::to_string(port));
    }
    // Up when each answers a sign-in.
    for (const auto& url : urls) {
        accounts::AccountClient client(accounts::AccountClientSettings{url, 1, 5});
        bool up = false;
        // Waits through up to 200 pauses of 50 ms, ten seconds plus the time of the calls. The
        // probe leaves an account behind, which the final count includes.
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
    // Sized before the threads start, and each thread appends only to its own inner list, so no
    // lock is needed.
    std::vector<std::vector<std::string>> ids(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run.
        threads.emplace_back([&, t] {
            accounts::AccountClient client(
                accounts::AccountClientSettings{urls[static_cast<std::size_t>(t % 2)]});
            for (int d = 0; d < Devices; ++d) {
                accounts::DeviceLoginRequest request;
                request.deviceId = "device-" + std::to_string(d);
                const auto login = client.LoginWithDevice(request);
                // A failed login is stored too, which keeps position d in each list meaning device
                // d.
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
        // If every login had failed, the lists would still agree, so equality alone is not enough.
        EXPECT_NE(ids[0][static_cast<std::size_t>(d)], "error");
        distinct.insert(ids[0][static_cast<std::size_t>(d)]);
    }
    // Guards against the opposite mistake, several devices given one account.
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(Devices));
    for (const auto& p : processes) {
        // No exit code after a wait of zero means the process is still running and did not die
        // under the load.
        EXPECT_FALSE(p->Wait(0).exitCode.has_value()) << p->Output();
    }
    processes.clear();
    auto store = accounts::PostgresAccountStore::Open(database);
    ASSERT_TRUE(store);
    // Ten devices and one probe make 11. The probe signed in through both processes and still
    // counts once.
    EXPECT_EQ(store.Value()->ListAccounts(0).Value().size(), static_cast<std::size_t>(Devices + 1))
        << "the devices and the probe";
    EXPECT_FALSE(fs::exists(root / "state-0" / "accounts.db")) << "no SQLite file beside PostgreSQL";
    fs::remove_all(root);
}

}  // namespace

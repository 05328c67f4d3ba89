// postgres_service_test.cpp -- two account services over one PostgreSQL database, signing in at the same
// time: one account per device, whichever service a sign-in reaches.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "accounts/account_client.h"
#include "accounts/account_service.h"
#include "accounts/postgres_account_store.h"
#include "tests/accounts/postgres_cluster.h"
#include "tests/accounts/temp_dir.h"

namespace accounts {
namespace {

class PostgresServices : public testing::PostgresDatabaseTest {};

TEST_F(PostgresServices, TwoServicesShareOneDatabaseWithoutDuplicateAccounts) {
    const std::string& database = m_database;
    testing::TempDir dir;
    std::vector<std::unique_ptr<AccountService>> services;
    for (int i = 0; i < 2; ++i) {
        AccountServiceSettings settings;
        settings.dataDirectory = dir.Path() / ("service-" + std::to_string(i));
        settings.postgresConnection = database;
        settings.tokenKey = "0123456789abcdef0123456789abcdef";
        settings.rateBurst = 1000;
        // Every thread may race to create the same new device, and each try takes a new-account token
        // of the one network they all come from: this test is about duplicates, not that bound.
        settings.creationPerNetworkBurst = 1000;
        services.push_back(std::make_unique<AccountService>(settings));
        auto started = services.back()->Start();
        ASSERT_TRUE(started) << started.GetError().message;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "service-0" / "accounts.db")) << "no SQLite file";

    constexpr int Threads = 8;
    constexpr int Devices = 10;
    std::vector<std::vector<std::string>> ids(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            AccountClient client(AccountClientSettings{services[static_cast<std::size_t>(t % 2)]->BaseUrl()});
            for (int d = 0; d < Devices; ++d) {
                DeviceLoginRequest request;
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
    auto store = PostgresAccountStore::Open(database);
    ASSERT_TRUE(store);
    EXPECT_EQ(store.Value()->ListAccounts(0).Value().size(), static_cast<std::size_t>(Devices));
}

}  // namespace
}  // namespace accounts

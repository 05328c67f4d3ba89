// postgres_recovery_test.cpp -- the PostgreSQL store and service after the server closed the pool's
// connections (a restart, an administrator, an idle timeout): the next requests are served, not failed.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "accounts/account_client.h"
#include "accounts/account_service.h"
#include "accounts/postgres_account_store.h"
#include "tests/accounts/postgres_cluster.h"
#include "tests/accounts/temp_dir.h"

namespace accounts {
namespace {

// Cuts the database connections on the server's side and checks that callers see no error. The
// first test drives the store directly, closing connections before each operation and then once
// inside a running transaction. The second goes through the whole service with concurrent HTTP
// clients. Both rely on CloseConnections returning only when the old connections are gone, so the
// next query has to cope with a dead one. Each test gets its own empty database, which makes exact
// account counts possible.
class PostgresRecovery : public testing::PostgresDatabaseTest {};

constexpr std::int64_t Now = 1'700'000'000;

TEST_F(PostgresRecovery, EveryOperationRunsAfterTheServerClosedThePoolsConnections) {
    auto& cluster = Cluster();
    const std::string& database = m_database;
    auto opened = PostgresAccountStore::Open(database, "", 2);
    ASSERT_TRUE(opened) << opened.GetError().message;
    AccountStore& store = *opened.Value();
    // Sets up what later operations need: device-a's account, whose id they use, and ticket-a,
    // which stays valid until Now + 100.
    const auto first =
        store.SignInDevice("device-a", "m", "os", true, Now, NewSession{"ticket-a", Now + 100, 5});
    ASSERT_TRUE(first);
    const std::string id = first.Value().account.id;

    int created = 0;
    // Admits every creation and counts how often it is asked.
    const CreationGate gate = [&] {
        ++created;
        return true;
    };
    struct Operation {
        const char* name;
        std::function<bool()> run;
    };
    // Order matters: the title data entry is set before it is read. The first sign-in may not
    // create an account, so it succeeds only because device-a already exists.
    const Operation operations[] = {
        {"sign in", [&] { return store.SignInDevice("device-a", "m", "os", false, Now, std::nullopt).Ok(); }},
        {"create",
         [&] { return store.SignInDevice("device-b", "m", "os", true, Now, std::nullopt, gate).Ok(); }},
        {"get account", [&] { return store.GetAccount(id).Ok(); }},
        {"add session", [&] { return store.AddSession("ticket-b", id, Now + 100, Now, 5).Ok(); }},
        {"find session", [&] { return store.FindSession("ticket-a", Now).Ok(); }},
        {"issue token", [&] { return store.IssueToken("ticket-a", Now, 10).Ok(); }},
        {"live sessions", [&] { return store.LiveSessions(id, Now).Ok(); }},
        {"display name", [&] { return store.SetDisplayName(id, "Kes").Ok(); }},
        {"ban", [&] { return store.AddBan(id, "test", Now + 10, Now).Ok(); }},
        {"active bans", [&] { return store.ActiveBans(id, Now).Ok(); }},
        {"lift bans", [&] { return store.LiftBans(id).Ok(); }},
        {"set title data", [&] { return store.SetTitleData("motd", "hi").Ok(); }},
        {"get title data", [&] { return store.GetTitleData({"motd"}).Ok(); }},
        {"list title data", [&] { return store.ListTitleData().Ok(); }},
        {"list accounts", [&] { return store.ListAccounts(Now).Ok(); }},
    };
    for (const auto& operation : operations) {
        SCOPED_TRACE(operation.name);
        // Repeated before each operation, because the previous one may have left a fresh
        // connection that would hide a missing recovery.
        ASSERT_TRUE(cluster.CloseConnections(database));
        EXPECT_TRUE(operation.run());
    }
    // Only device-b's sign-in carries the gate, and a lost connection must not make it ask twice.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(store.GetTitleData({"motd"}).Value().at("motd"), "hi");

    // Closed in the middle of a sign-in's transaction (the gate runs inside it): the sign-in runs again
    // on a new connection, creates one account, and takes one new-account token.
    int asked = 0;
    const CreationGate closing = [&] {
        ++asked;
        EXPECT_TRUE(cluster.CloseConnections(database));
        return true;
    };
    const auto signIn =
        store.SignInDevice("device-c", "m", "os", true, Now, NewSession{"ticket-c", Now + 100, 5}, closing);
    ASSERT_TRUE(signIn) << signIn.GetError().message;
    EXPECT_TRUE(signIn.Value().created);
    // Still one, although the transaction ran twice: the second run has to reuse the gate's first
    // answer.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(store.FindSession("ticket-c", Now).Value(), signIn.Value().account.id);
    // The accounts of device-a, device-b and device-c; a duplicate left by the interrupted run
    // would make four.
    EXPECT_EQ(store.ListAccounts(Now).Value().size(), 3u);
}

TEST_F(PostgresRecovery, ABurstOfSignInsAfterTheServerClosedEveryConnectionGetsNoError) {
    auto& cluster = Cluster();
    const std::string& database = m_database;
    testing::TempDir dir;
    AccountServiceSettings settings;
    settings.dataDirectory = dir.Path();
    settings.postgresConnection = database;
    settings.postgresConnections = 4;
    settings.tokenKey = "0123456789abcdef0123456789abcdef";
    // Both bursts send 40 sign-ins from one address, and each creates an account, so this limit
    // and the creation limit below are set well above 40.
    settings.rateBurst = 1000;
    // All the burst's clients share one address.
    settings.maxConnectionsPerAddress = 64;
    settings.creationPerNetworkBurst = 1000;
    AccountService service(settings);
    ASSERT_TRUE(service.Start());
    // Each burst of 20 sign-ins at once; the first puts every pooled connection to use.
    const auto burst = [&](const std::string& prefix) {
        // Sized before the threads start and never resized, so each thread can write its own
        // element without a lock. An empty string means success.
        std::vector<std::string> failures(20);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < failures.size(); ++i) {
            // The index is captured by value, since the loop changes it while threads run.
            threads.emplace_back([&, i] {
                AccountClient client(AccountClientSettings{service.BaseUrl()});
                DeviceLoginRequest request;
                request.deviceId = prefix + std::to_string(i);
                request.createAccount = true;
                const auto login = client.LoginWithDevice(request);
                failures[i] = login ? "" : login.GetError().message;
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        return failures;
    };
    for (const auto& failure : burst("warm-")) {
        ASSERT_EQ(failure, "");
    }
    ASSERT_TRUE(cluster.CloseConnections(database));
    // A new prefix means new devices, so these sign-ins create accounts again instead of finding
    // those of the first burst.
    for (const auto& failure : burst("after-")) {
        EXPECT_EQ(failure, "");
    }
}

}  // namespace
}  // namespace accounts

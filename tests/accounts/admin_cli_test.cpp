// admin_cli_test.cpp -- the operator subcommands parse their arguments and reach the database.
#include "accounts/admin_cli.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include "accounts/account_store.h"
#include "accounts/postgres_account_store.h"
#include "tests/accounts/postgres_cluster.h"
#include "tests/accounts/temp_dir.h"

namespace accounts {
namespace {

// Runs an operator command in process the way a shell would: the strings become an argv, CLI11
// parses it, and the registered command works on the database named by its option. A
// CLI::ParseError, whether from parsing or from a command that failed, turns into its exit code;
// otherwise the result is 0. The tests create an account through a store, close that store, run
// commands, and open a new store to see what reached the database.
int RunCommand(std::vector<std::string> args) {
    CLI::App app("kestrune-server");
    app.require_subcommand(1);
    RegisterAdminCommands(app);
    // These pointers lead into program and args, so both must outlive the parse. Taking args by
    // value gives argv writable characters of its own.
    std::vector<char*> argv;
    std::string program = "kestrune-server";
    argv.push_back(program.data());
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& error) {
        return error.get_exit_code();
    }
    return 0;
}

TEST(AdminCli, SubcommandsChangeTheDatabase) {
    testing::TempDir dir;
    const std::string db = (dir.Path() / "accounts.db").string();
    std::string id;
    {
        auto store = AccountStore::Open(db);
        ASSERT_TRUE(store);
        id = store.Value()->SignInDevice("hash", "", "", true, 1'700'000'000).Value().account.id;
    }
    // The database option stands before the positional arguments here and after them in the ban
    // below, so both orders are covered.
    EXPECT_EQ(RunCommand({"title-data", "--db", db, "version", "7"}), 0);
    EXPECT_EQ(RunCommand({"ban", id, "--reason", "Speed hack", "--hours", "3", "--db", db}), 0);
    EXPECT_EQ(RunCommand({"accounts", "--db", db}), 0);
    {
        auto store = AccountStore::Open(db);
        EXPECT_EQ(store.Value()->GetTitleData({"version"}).Value().at("version"), "7");
        // Bans are judged as of time 0, so this one counts as active whatever clock the command
        // used to work out its end.
        EXPECT_EQ(store.Value()->ListAccounts(0).Value().at(0).banned, true);
    }
    EXPECT_EQ(RunCommand({"unban", id, "--db", db}), 0);
    // Well-formed arguments, but no such account: the failure has to travel from the store back to
    // the exit code.
    EXPECT_NE(RunCommand({"ban", "NOBODY", "--reason", "x", "--hours", "1", "--db", db}), 0);
    EXPECT_NE(RunCommand({"ban", id, "--hours", "1", "--db", db}), 0);  // reason missing
    auto store = AccountStore::Open(db);
    // Time 0 again, so a ban left behind by either failed command would show up here as well as
    // one that unban missed.
    EXPECT_TRUE(store.Value()->ActiveBans(id, 0).Value().empty());
}

TEST(AdminCli, PostgresOptionWorksOnThatDatabase) {
    auto& cluster = testing::PostgresCluster::Shared();
    if (!cluster.Running()) {
        GTEST_SKIP() << "PostgreSQL not available: " << cluster.Problem();
    }
    const std::string connection = cluster.NewDatabase();
    ASSERT_FALSE(connection.empty());
    std::string id;
    {
        auto store = PostgresAccountStore::Open(connection);
        ASSERT_TRUE(store);
        id = store.Value()
                 ->SignInDevice("hash", "", "", true, 1'700'000'000, std::nullopt, {})
                 .Value()
                 .account.id;
    }
    // Zero hours makes a ban without an end.
    EXPECT_EQ(RunCommand({"ban", id, "--reason", "Griefing", "--hours", "0", "--postgres", connection}), 0);
    EXPECT_EQ(RunCommand({"title-data", "--postgres", connection, "motd", "hello"}), 0);
    auto store = PostgresAccountStore::Open(connection);
    ASSERT_TRUE(store);
    EXPECT_EQ(store.Value()->ActiveBans(id, 0).Value().size(), 1u);
    EXPECT_EQ(store.Value()->GetTitleData({"motd"}).Value().at("motd"), "hello");
}

}  // namespace
}  // namespace accounts

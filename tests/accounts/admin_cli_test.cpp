// admin_cli_test.cpp -- the operator subcommands parse their arguments and reach the database.
#include "accounts/admin_cli.h"

#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>

#include "accounts/account_store.h"
#include "accounts/postgres_account_store.h"
#include "tests/accounts/postgres_cluster.h"
#include "tests/accounts/temp_dir.h"

namespace accounts {
namespace {

// Runs the operator subcommands inside the test process, building an argument vector as main would
// receive it and turning the outcome into an exit code. A command does its work during the parse,
// so both a bad argument and a failed operation have to arrive as a CLI::ParseError to be counted;
// anything else would escape to the test. Tests prepare a database through a store, run commands
// against it by path or connection string, then check the output or open a store again to see what
// changed.
int RunCommand(std::vector<std::string> args) {
    CLI::App app("kestrune-server");
    app.require_subcommand(1);
    RegisterAdminCommands(app);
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
        // The store lives only in this block, so the database is closed before the commands open
        // it for themselves.
        auto store = AccountStore::Open(db);
        ASSERT_TRUE(store);
        id = store.Value()->SignInDevice("hash", "", "", true, 1'700'000'000).Value().account.id;
    }
    EXPECT_EQ(RunCommand({"title-data", "--db", db, "version", "7"}), 0);
    EXPECT_EQ(RunCommand({"ban", id, "--reason", "Speed hack", "--hours", "3", "--db", db}), 0);
    EXPECT_EQ(RunCommand({"accounts", "--db", db}), 0);
    {
        auto store = AccountStore::Open(db);
        EXPECT_EQ(store.Value()->GetTitleData({"version"}).Value().at("version"), "7");
        EXPECT_EQ(store.Value()->ListAccounts(0).Value().at(0).banned, true);
    }
    EXPECT_EQ(RunCommand({"unban", id, "--db", db}), 0);
    // Banning an account that does not exist must fail rather than store a ban that belongs to
    // nobody.
    EXPECT_NE(RunCommand({"ban", "NOBODY", "--reason", "x", "--hours", "1", "--db", db}), 0);
    EXPECT_NE(RunCommand({"ban", id, "--hours", "1", "--db", db}), 0);  // reason missing
    auto store = AccountStore::Open(db);
    // At time 0 a ban that ends at any real date would still count as active. An empty list
    // therefore means that unban removed it, not that it ran out, and that the refused command
    // above stored nothing.
    EXPECT_TRUE(store.Value()->ActiveBans(id, 0).Value().empty());
}

struct Ran {
    int code = 0;
    std::string out;
    std::string err;
};

// Both captures are ended before returning, because googletest allows only one capture of each
// stream at a time and the next call starts new ones.
Ran RunCaptured(std::vector<std::string> args) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    Ran ran;
    ran.code = RunCommand(std::move(args));
    ran.out = ::testing::internal::GetCapturedStdout();
    ran.err = ::testing::internal::GetCapturedStderr();
    return ran;
}

TEST(AdminCli, TitleDataIsListedReadAndSet) {
    testing::TempDir dir;
    const std::string db = (dir.Path() / "accounts.db").string();
    // The commands refuse a path that holds no database, so one has to be created first.
    ASSERT_TRUE(AccountStore::Open(db));
    EXPECT_EQ(RunCaptured({"title-data", "--db", db, "version", "7"}).code, 0);
    EXPECT_EQ(RunCaptured({"title-data", "--db", db, "motd", "Welcome back"}).code, 0);
    // The number of arguments picks the action: a key and a value set, a key alone reads, and
    // neither lists.
    const Ran read = RunCaptured({"title-data", "--db", db, "motd"});
    EXPECT_EQ(read.code, 0) << read.err;
    EXPECT_EQ(read.out, "Welcome back\n") << "a read changes nothing and prints the value alone";
    const Ran list = RunCaptured({"title-data", "--db", db});
    EXPECT_EQ(list.code, 0) << list.err;
    // Sorted by key, with a tab between key and value: motd comes first although version was set
    // before it.
    EXPECT_EQ(list.out, "motd\tWelcome back\nversion\t7\n");
    // An empty argument must not be mistaken for a missing one, which would turn this write into a
    // read. The read that follows prints just the line end.
    EXPECT_EQ(RunCaptured({"title-data", "--db", db, "motd", ""}).code, 0) << "an empty value is a value";
    EXPECT_EQ(RunCaptured({"title-data", "--db", db, "motd"}).out, "\n");
}

TEST(AdminCli, MistakesExitNonZeroWithTheReasonOnStderrAndChangeNothing) {
    testing::TempDir dir;
    const std::string db = (dir.Path() / "accounts.db").string();
    ASSERT_TRUE(AccountStore::Open(db));
    const std::string mistyped = (dir.Path() / "acounts.db").string();
    const std::string shared = (dir.Path() / "pg.pass").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // mode changes.
    std::ofstream(shared) << "pg-pass-7731\n";
    std::filesystem::permissions(shared,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* reason;
    };
    // Each case pairs a command with a word its error must contain, so that failing for another
    // reason does not pass. The password file case expects the complaint about the file, not one
    // about the connection, so the file has to be checked before any attempt to connect.
    const Case cases[] = {
        {"unban of an unknown account", {"unban", "NOBODY", "--db", db}, "NOBODY"},
        {"a mistyped database path", {"accounts", "--db", mistyped}, "no account database"},
        {"a ban in a mistyped database",
         {"ban", "X", "--reason", "r", "--hours", "1", "--db", mistyped},
         "no account database"},
        {"a key without a value", {"title-data", "--db", db, "absent"}, "absent"},
        {"a password file others can read",
         {"accounts", "--postgres", "host=127.0.0.1 port=1 dbname=x", "--password-file", shared},
         "owner only"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Ran ran = RunCaptured(c.args);
        EXPECT_NE(ran.code, 0);
        EXPECT_EQ(ran.out, "") << "errors belong on stderr";
        EXPECT_NE(ran.err.find("error: "), std::string::npos) << ran.err;
        EXPECT_NE(ran.err.find(c.reason), std::string::npos) << ran.err;
        EXPECT_EQ(ran.err.find("pg-pass-7731"), std::string::npos) << "the password leaked";
    }
    // Opening an SQLite path can create the file, so a typing mistake could leave an empty
    // database behind and look like success.
    EXPECT_FALSE(std::filesystem::exists(mistyped)) << "an empty database was made at the mistyped path";
}

TEST(AdminCli, PostgresOptionWorksOnThatDatabase) {
    auto& cluster = testing::PostgresCluster::Shared();
    // Without a local PostgreSQL the test is skipped, not failed, and the reason is shown.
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
    // Zero hours makes a ban without an end. It must still be listed as active when the store is
    // asked below.
    EXPECT_EQ(RunCommand({"ban", id, "--reason", "Griefing", "--hours", "0", "--postgres", connection}), 0);
    EXPECT_EQ(RunCommand({"title-data", "--postgres", connection, "motd", "hello"}), 0);
    // The password from an owner-only file, as the service takes it (this cluster trusts local users).
    testing::TempDir dir;
    std::ofstream(dir.Path() / "pg.pass") << "unused\n";
    // Read permission for the owner alone is enough. The same command line with a file the group
    // can read would be refused.
    std::filesystem::permissions(dir.Path() / "pg.pass", std::filesystem::perms::owner_read);
    EXPECT_EQ(RunCommand({"title-data", "--postgres", connection, "--password-file",
                          (dir.Path() / "pg.pass").string(), "motd"}),
              0);
    EXPECT_EQ(RunCaptured({"title-data", "--postgres", connection}).out, "motd\thello\n");
    auto store = PostgresAccountStore::Open(connection);
    ASSERT_TRUE(store);
    EXPECT_EQ(store.Value()->ActiveBans(id, 0).Value().size(), 1u);
    EXPECT_EQ(store.Value()->GetTitleData({"motd"}).Value().at("motd"), "hello");
}

}  // namespace
}  // namespace accounts

// account_store_test.cpp -- the store against a fresh and a reopened database file.
#include "accounts/account_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/accounts/temp_dir.h"

namespace accounts {
namespace {

// Runs the store on real database files in temporary directories, passing the time in as plain
// seconds so that expiry can be tested without waiting. A file is written, closed and opened again
// to see what persists, or prepared with plain SQLite calls before the store meets it. Sessions
// and bans are then read at chosen moments on either side of their end.
constexpr std::int64_t Now = 1'700'000'000;

TEST(AccountStore, DataSurvivesReopenAndMigrationsRunOnce) {
    testing::TempDir dir;
    const auto path = dir.Path() / "accounts.db";
    std::string id;
    {
        // The inner block ends the store's scope before the loop below, so what the loop reads has
        // to come from the file. Only the account id is carried over in memory.
        auto store = AccountStore::Open(path);
        ASSERT_TRUE(store) << store.GetError().message;
        EXPECT_EQ(store.Value()->SchemaVersion(), 3);
        // The true allows an account to be created for an unknown device hash. The loop below
        // passes false, so its sign-in can only succeed if this row was kept.
        auto signIn = store.Value()->SignInDevice("hash-a", "Pixel", "Android 14", true, Now);
        ASSERT_TRUE(signIn);
        EXPECT_TRUE(signIn.Value().created);
        id = signIn.Value().account.id;
        ASSERT_TRUE(store.Value()->SetDisplayName(id, "First"));
        ASSERT_TRUE(store.Value()->SetTitleData("version", "3"));
        ASSERT_TRUE(store.Value()->AddBan(id, "Cheating", Now + 60, Now));
    }
    // A second open must not re-run the migrations (the column added by the second one would clash).
    for (int reopen = 0; reopen < 2; ++reopen) {
        // Two rounds, so that a reopened file is itself shown to reopen with the same version and
        // data.
        SCOPED_TRACE(reopen);
        auto store = AccountStore::Open(path);
        ASSERT_TRUE(store) << store.GetError().message;
        EXPECT_EQ(store.Value()->SchemaVersion(), 3);
        auto again = store.Value()->SignInDevice("hash-a", "Pixel", "Android 14", false, Now + 1);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again.Value().created);
        EXPECT_EQ(again.Value().account.id, id);
        EXPECT_EQ(again.Value().account.displayName, "First");
        EXPECT_EQ(store.Value()->GetTitleData({"version"}).Value().at("version"), "3");
        EXPECT_EQ(store.Value()->ActiveBans(id, Now).Value().size(), 1u);
    }
}

TEST(AccountStore, RefusesADatabaseFromANewerBuild) {
    testing::TempDir dir;
    const auto path = dir.Path() / "accounts.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // 99 lies above the version 3 that a fresh store reports.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_FALSE(AccountStore::Open(path));
}

TEST(AccountStore, UsesWriteAheadLog) {
    testing::TempDir dir;
    auto store = AccountStore::Open(dir.Path() / "accounts.db");
    ASSERT_TRUE(store);
    // The write puts content into the log. SQLite normally removes the -wal file when the last
    // connection closes, so the check has to run while the store is still open.
    ASSERT_TRUE(store.Value()->SetTitleData("k", "v"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "accounts.db-wal"));
}

TEST(AccountStore, SessionsExpireAndBansEndOrLift) {
    testing::TempDir dir;
    auto opened = AccountStore::Open(dir.Path() / "accounts.db");
    ASSERT_TRUE(opened);
    auto& store = *opened.Value();
    const auto id = store.SignInDevice("hash-b", "", "", true, Now).Value().account.id;

    ASSERT_TRUE(store.AddSession("ticket-hash", id, Now + 100, Now));
    EXPECT_EQ(store.FindSession("ticket-hash", Now + 99).Value(), id);
    // The expiry second itself is already outside the session: with an end of Now + 100, Now + 99
    // still finds it and Now + 100 does not. A missing session is an empty value, not an error.
    EXPECT_FALSE(store.FindSession("ticket-hash", Now + 100).Value());
    EXPECT_FALSE(store.FindSession("other", Now).Value());

    ASSERT_TRUE(store.AddBan(id, "Short", Now + 10, Now));
    ASSERT_TRUE(store.AddBan(id, "Forever", std::nullopt, Now));
    EXPECT_EQ(store.ActiveBans(id, Now + 5).Value().size(), 2u);
    // Ban ends are exclusive too: the ten-second ban counts at Now + 5 but not at Now + 10, while
    // the one without an end stays.
    ASSERT_EQ(store.ActiveBans(id, Now + 10).Value().size(), 1u);
    EXPECT_EQ(store.ActiveBans(id, Now + 10).Value()[0].reason, "Forever");
    EXPECT_EQ(store.LiftBans(id).Value(), 2);
    // Read at Now, when both bans would still be running, so an empty list shows that they were
    // lifted and not merely over.
    EXPECT_TRUE(store.ActiveBans(id, Now).Value().empty());

    EXPECT_EQ(store.AddBan("NOSUCHACCOUNT", "x", std::nullopt, Now).GetError().code, ErrorCode::NotFound);
    EXPECT_EQ(store.SignInDevice("unknown", "", "", false, Now).GetError().code, ErrorCode::NotFound);
}

}  // namespace
}  // namespace accounts

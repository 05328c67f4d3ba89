// admin_commands_test.cpp -- the operator's operations on the database file and the account listing.
#include "accounts/admin_commands.h"

#include <gtest/gtest.h>

#include "tests/accounts/temp_dir.h"

namespace accounts {
namespace {

// Calls the operator functions directly, with a fixed time where they need one, so that ban ends
// and the printed list can be compared with exact values. The functions take the path of the
// database and not an open store, so one call sees the work of another only through the file.
// Accounts are set up through a store whose block ends before the first of these calls.
constexpr std::int64_t Now = 1'700'000'000;

TEST(AdminCommands, ListShowsNamesCreationAndBanState) {
    testing::TempDir dir;
    const auto db = dir.Path() / "accounts.db";
    std::string a, b, c;
    {
        auto store = AccountStore::Open(db);
        ASSERT_TRUE(store);
        // Creation times one second apart give the three accounts a definite order, and the checks
        // by index below expect the list in that order.
        a = store.Value()->SignInDevice("a", "", "", true, Now).Value().account.id;
        b = store.Value()->SignInDevice("b", "", "", true, Now + 1).Value().account.id;
        c = store.Value()->SignInDevice("c", "", "", true, Now + 2).Value().account.id;
        ASSERT_TRUE(store.Value()->SetDisplayName(a, "Alpha"));
    }
    ASSERT_TRUE(BanAccount(db, b, "Spam", 2, Now));
    // The second ban adds to the first and does not replace it: the ends are Now + 7200 and Now +
    // 18000, and the list shows the later one.
    ASSERT_TRUE(BanAccount(db, b, "Spam again", 5, Now));
    ASSERT_TRUE(BanAccount(db, c, "Fraud", 0, Now));

    const auto list = ListAccounts(db, Now);
    ASSERT_TRUE(list);
    ASSERT_EQ(list.Value().size(), 3u);
    EXPECT_EQ(list.Value()[0].account.id, a);
    EXPECT_FALSE(list.Value()[0].banned);
    EXPECT_TRUE(list.Value()[1].banned);
    EXPECT_EQ(list.Value()[1].bannedUntil, Now + 5 * 3600);  // the latest of its bans
    EXPECT_TRUE(list.Value()[2].banned);
    // A permanent ban is banned with no end, so an empty bannedUntil alone does not mean that the
    // account is free.
    EXPECT_FALSE(list.Value()[2].bannedUntil);

    const std::string text = FormatAccountList(list.Value());
    EXPECT_NE(text.find("Alpha"), std::string::npos);
    EXPECT_NE(text.find("2023-11-14T22:13:20"), std::string::npos);  // created
    // Now is 22:13:20 UTC; five hours, or 18000 seconds, later is 03:13:20 on the next day.
    EXPECT_NE(text.find("2023-11-15T03:13:20"), std::string::npos);  // b banned until
    EXPECT_NE(text.find("permanent"), std::string::npos);

    EXPECT_EQ(UnbanAccount(db, b).Value(), 2);
    EXPECT_FALSE(ListAccounts(db, Now).Value()[1].banned);
}

TEST(AdminCommands, RefusesBadArguments) {
    testing::TempDir dir;
    const auto db = dir.Path() / "accounts.db";
    std::string id;
    {
        auto store = AccountStore::Open(db);
        id = store.Value()->SignInDevice("a", "", "", true, Now).Value().account.id;
    }
    EXPECT_EQ(BanAccount(db, "NOBODY", "x", 1, Now).GetError().code, ErrorCode::NotFound);
    // From here on the account exists, so each refused ban is down to its one bad argument: an
    // empty reason, a reason of 201 characters, or a negative duration. Zero would be accepted as
    // permanent.
    EXPECT_EQ(BanAccount(db, id, "", 1, Now).GetError().code, ErrorCode::InvalidRequest);
    EXPECT_EQ(BanAccount(db, id, std::string(201, 'r'), 1, Now).GetError().code, ErrorCode::InvalidRequest);
    EXPECT_EQ(BanAccount(db, id, "x", -1, Now).GetError().code, ErrorCode::InvalidRequest);
    EXPECT_EQ(SetTitleDataValue(db, "", "v").GetError().code, ErrorCode::InvalidRequest);
    EXPECT_EQ(SetTitleDataValue(db, "k", std::string(5000, 'v')).GetError().code, ErrorCode::InvalidRequest);
}

}  // namespace
}  // namespace accounts

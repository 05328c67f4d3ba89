// token_checker_test.cpp -- the room server's token check: identity, signature, expiry and bans.
#include "accounts/token_checker.h"

#include <gtest/gtest.h>

#include "base/token/auth_token.h"
#include "tests/accounts/temp_dir.h"

namespace accounts {
namespace {

// Checks TokenChecker against tokens signed here with a known key and a clock the test controls,
// so expiry does not depend on real time. The first test covers identity, signature and expiry
// without a store; the second passes an AccountStore, which adds the ban check to the same call.
constexpr std::int64_t Now = 1'700'000'000;
const std::string Key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(TokenChecker, AcceptsOnlyTheAccountItWasIssuedTo) {
    const TokenChecker checker(Key, [] { return Now; });
    const std::string token = base::token::SignToken({"A1B2C3", Now + 60}, Key);
    std::string tampered = token;
    // Swaps the last signature character for a different one, so the length stays right and the
    // signature is wrong.
    tampered[tampered.size() - 1] = tampered.back() == '0' ? '1' : '0';

    struct Case {
        const char* name;
        std::string username;
        std::string token;
        bool accepted;
    };
    // A token whose expiry equals Now is already refused, so the expiry second itself is not
    // valid. In the rewritten row, substr(6) cuts off "A1B2C3" and keeps the old expiry and
    // signature, which do not match the new account.
    const Case cases[] = {
        {"right user", "A1B2C3", token, true},
        {"other user", "B9B9B9", token, false},
        {"user prefix", "A1B2C", token, false},
        {"empty user", "", token, false},
        {"forged signature", "A1B2C3", tampered, false},
        {"signed with another key", "A1B2C3", base::token::SignToken({"A1B2C3", Now + 60}, "other key"),
         false},
        {"expired", "A1B2C3", base::token::SignToken({"A1B2C3", Now}, Key), false},
        {"claims rewritten", "B9B9B9", "B9B9B9" + token.substr(6), false},
        {"garbage", "A1B2C3", "not a token", false},
    };
    const auto callback = checker.AsCallback();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(checker.Check(c.username, c.token), c.accepted);
        EXPECT_EQ(callback(c.username, c.token), c.accepted);
    }
    // A checker with an empty key must refuse even a well-formed token.
    EXPECT_FALSE(TokenChecker("", [] {
                     return Now;
                 }).Check("A1B2C3", base::token::SignToken({"A1B2C3", Now + 60}, "k")));
}

TEST(TokenChecker, RefusesBannedAccountsWhenGivenTheStore) {
    testing::TempDir dir;
    auto opened = AccountStore::Open(dir.Path() / "accounts.db");
    ASSERT_TRUE(opened);
    std::shared_ptr<AccountStore> store = std::move(opened.Value());
    const auto id = store->SignInDevice("hash", "", "", true, Now).Value().account.id;
    const std::string token = base::token::SignToken({id, Now + 600}, Key);

    // The checker's lambda holds this variable by reference, so assigning to it later moves the
    // clock.
    std::int64_t now = Now;
    const TokenChecker checker(
        Key, [&now] { return now; }, store);
    EXPECT_TRUE(checker.Check(id, token));
    ASSERT_TRUE(store->AddBan(id, "Cheating", Now + 100, Now));
    EXPECT_FALSE(checker.Check(id, token));
    now = Now + 100;  // the ban has ended
    // The ban's end is exclusive: at exactly Now + 100 it no longer applies, and the token still
    // has 500 seconds left.
    EXPECT_TRUE(checker.Check(id, token));
}

}  // namespace
}  // namespace accounts

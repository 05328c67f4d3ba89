// auth_token_test.cpp -- the multiplayer token's text stays exactly as issued before, and malformed texts
// are refused.
#include "base/token/auth_token.h"

#include <gtest/gtest.h>

namespace base::token {
namespace {

constexpr std::int64_t Now = 1'700'000'000;
const std::string Key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

TEST(AuthToken, TextIsAccountExpiryAndHexHmac) {
    // Tokens already handed out must keep verifying: the layout and MAC are fixed.
    const std::string token = SignToken({"A1B2C3", Now + 60}, Key);
    EXPECT_EQ(token, "A1B2C3.1700000060.4a9e13c5daf771af7fba9007402f42fd08a740fa3f48a8579616e1a6bbc6f474");
    const auto claims = VerifyToken(token, Key, Now);
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->accountId, "A1B2C3");
    EXPECT_EQ(claims->expiresAt, Now + 60);
}

TEST(AuthToken, RefusesMalformedTexts) {
    const std::string mac = SignToken({"A1B2C3", Now + 60}, Key).substr(18);
    const char* cases[] = {
        "",
        "A1B2C3",
        "A1B2C3.1700000060",
        ".1700000060.",
        "A1.B2C3.1700000060.",
        "A1B2C3.17000000x0.",
        "A1B2C3.1700000060 .",
    };
    for (const char* prefix : cases) {
        SCOPED_TRACE(prefix);
        EXPECT_FALSE(VerifyToken(std::string(prefix) + mac, Key, Now));
    }
    EXPECT_FALSE(VerifyToken(SignToken({"A1B2C3", Now + 60}, Key), "", Now));
    EXPECT_FALSE(VerifyToken(SignToken({"A1B2C3", Now + 60}, Key) + "00", Key, Now));
    EXPECT_FALSE(VerifyToken(std::string(600, 'a'), Key, Now));
}

}  // namespace
}  // namespace base::token

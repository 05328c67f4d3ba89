// md5_test.cpp -- the password digest against the RFC 1321 suite and UTF-8 texts.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "game/core/md5.h"

namespace game {
namespace {

// Hashes each text of a JSON case file with both functions and compares the results with the
// stored digest; for an empty text Md5Hex still has to match, while Md5Sum has to return nothing.
TEST(Md5, MatchesTheReferenceDigests) {
    std::ifstream file(std::string(KESTRUNE_TEST_DATA_DIR) + "/md5.json");
    ASSERT_TRUE(file) << "tests/data/md5.json";
    const auto doc = nlohmann::json::parse(file);
    // Without a minimum, an empty list would pass unchecked.
    ASSERT_GE(doc["cases"].size(), 7u);
    for (const auto& c : doc["cases"]) {
        const std::string text = c["text"];
        SCOPED_TRACE(text);
        EXPECT_EQ(Md5Hex(text), c["md5"].get<std::string>());
        const auto sum = Md5Sum(text);
        if (text.empty()) {
            EXPECT_FALSE(sum) << "no password";
        } else {
            ASSERT_TRUE(sum);
            EXPECT_EQ(*sum, c["md5"].get<std::string>());
        }
    }
}

}  // namespace
}  // namespace game

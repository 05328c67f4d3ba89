// room_text_test.cpp -- markup stripping, UTF-16 lengths and cuts, against cases worked out apart from this
// code, and cuts through markup.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "game/room/room_text.h"

namespace game {
namespace {

// Compares StripMarkup, Utf16Length and CutUtf16 with expected results. The first three tests each
// load the JSON document through TextCases and walk one of its arrays, while the last test has its
// cases written out because they depend on exact cut positions. If the file cannot be opened, the
// check fails and the parse then throws on the empty input.
nlohmann::json TextCases() {
    std::ifstream in(std::string(KESTRUNE_TEST_DATA_DIR) + "/text.json");
    EXPECT_TRUE(in.good());
    return nlohmann::json::parse(in);
}

TEST(RoomText, StripsEveryTagAndLeavesLoneBrackets) {
    const nlohmann::json cases = TextCases();
    for (const auto& c : cases["strip"]) {
        const std::string in = c["in"];
        SCOPED_TRACE(in);
        EXPECT_EQ(StripMarkup(in), c["out"].get<std::string>());
    }
}

TEST(RoomText, CountsUtf16Units) {
    const nlohmann::json cases = TextCases();
    for (const auto& c : cases["utf16"]) {
        const std::string text = c["text"];
        SCOPED_TRACE(text);
        EXPECT_EQ(Utf16Length(text), c["units"].get<std::size_t>());
    }
}

TEST(RoomText, CutsAt64UnitsWithoutSplittingACodePoint) {
    const nlohmann::json cases = TextCases();
    for (const auto& c : cases["cut64"]) {
        const std::string in = c["in"];
        SCOPED_TRACE(in);
        // The log appends "..." exactly when the message was longer than the limit.
        const std::string cut = Utf16Length(in) > 64 ? CutUtf16(in, 64) + "..." : CutUtf16(in, 64);
        EXPECT_EQ(cut, c["out"].get<std::string>());
    }
}

TEST(RoomText, CutsKeepTagsWholeAndCloseWhatTheyLeaveOpen) {
    struct Case {
        const char* name;
        std::string in;
        std::size_t units;
        std::string out;
    };
    const std::string prefix = "<color=#57D957>";  // 15 units
    // Tags count towards the limit, but closing tags added after the cut do not. Limit 19 covers
    // the 15 units of the prefix and "nick", then </color> is added. Limit 22 ends 4 units into
    // the closing tag that starts after 18, so the tag is kept whole. Limit 10 falls inside the
    // opening tag, which is dropped entirely. In the nested case 6 units go to <b><i> and 3 to
    // "abc", and the inner tag is closed first.
    const Case cases[] = {
        {"inside the opening tag", prefix + "nick:</color> hi", 10, ""},
        {"inside the name", prefix + "nickname:</color> hi", 19, prefix + "nick</color>"},
        {"inside the closing tag", prefix + "ab:</color> hi", 22, prefix + "ab:</color>"},
        {"after the whole prefix", prefix + "ab:</color> hello", 28, prefix + "ab:</color> h"},
        {"nested tags", "<b><i>abcdef</i></b>", 9, "<b><i>abc</i></b>"},
        {"a lone bracket is text", "a < b and more", 5, "a < b"},
        {"invalid bytes count one unit each", std::string("\xff\xfe") + "abc", 3,
         std::string("\xff\xfe") + "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CutUtf16(c.in, c.units), c.out);
    }
}

}  // namespace
}  // namespace game

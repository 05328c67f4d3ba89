// rich_text_test.cpp -- markup parsing: tags that take effect, and the ones shown as written.
#include <gtest/gtest.h>

#include "engine/ui/rich_text.h"

namespace engine::ui {
namespace {

// Checks ParseRichText, StripRichText and ParseColor against literal expected values. MakeRun
// builds the expected runs with plain defaults, so a case spells out just the style it is about.
// The table test parses an input, then compares the whole list of runs, which catches a split in
// the wrong place as well as a wrong style. Inputs whose tags take no effect are expected back as
// one plain run that still holds the markup.
TextRun MakeRun(std::string text, std::optional<Color> color = std::nullopt, bool bold = false,
                bool italic = false, std::optional<float> size = std::nullopt) {
    TextRun r;
    r.text = std::move(text);
    r.color = color;
    r.bold = bold;
    r.italic = italic;
    r.size = size;
    return r;
}

constexpr Color Cyan{0, 1, 1, 1};
// The bytes of #57D957 over 255, so 0x57 = 87 gives about 0.341. EXPECT_EQ allows no tolerance, so
// a rounded decimal here could fail against the parsed value.
constexpr Color Green57{0x57 / 255.0f, 0xD9 / 255.0f, 0x57 / 255.0f, 1};

TEST(RichText, ParsesTagsAndKeepsMalformedOnesLiterally) {
    struct Case {
        const char* name;
        const char* input;
        std::vector<TextRun> expected;
    } cases[] = {
        {"plain", "hello", {MakeRun("hello")}},
        {"named colour",
         "<color=cyan>Bob</color> has been muted",
         {MakeRun("Bob", Cyan), MakeRun(" has been muted")}},
        {"hex colour", "<color=#57D957>unmuted</color>", {MakeRun("unmuted", Green57)}},
        {"hex with alpha", "<color=#FF000080>x</color>", {MakeRun("x", Color{1, 0, 0, 128 / 255.0f})}},
        {"bold italic size",
         "<b>B</b><i>I</i><size=20>S</size>",
         {MakeRun("B", {}, true), MakeRun("I", {}, false, true), MakeRun("S", {}, false, false, 20.0f)}},
        {"nested colours restore the outer",
         "<color=red>a<color=blue>b</color>c</color>",
         {MakeRun("a", Color{1, 0, 0, 1}), MakeRun("b", Color{0, 0, 1, 1}), MakeRun("c", Color{1, 0, 0, 1})}},
        {"unclosed tag shown", "<b>bold forever", {MakeRun("<b>bold forever")}},
        {"stray closing tag shown", "a</b>c", {MakeRun("a</b>c")}},
        {"unknown tag shown", "<u>x</u>", {MakeRun("<u>x</u>")}},
        {"bad colour shown", "<color=#12345>x</color>", {MakeRun("<color=#12345>x</color>")}},
        {"unknown colour name shown", "<color=sky>x</color>", {MakeRun("<color=sky>x</color>")}},
        {"bad size shown", "<size=big>x</size>", {MakeRun("<size=big>x</size>")}},
        {"lone angle bracket", "a < b > c", {MakeRun("a < b > c")}},
        {"crossed tags each take effect",
         "<b>a<i>b</b>c</i>",
         {MakeRun("a", {}, true), MakeRun("b", {}, true, true), MakeRun("c", {}, false, true)}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        // Names the case in a failure, since every row shares the one EXPECT_EQ below.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseRichText(c.input), c.expected);
    }
}

TEST(RichText, StripShowsTheVisibleText) {
    EXPECT_EQ(StripRichText("[Server]: <color=#FF4040>Ann</color> was kicked"), "[Server]: Ann was kicked");
    // An unclosed tag counts as visible text, the same rule the parser cases set for "<b>bold
    // forever".
    EXPECT_EQ(StripRichText("<b>open"), "<b>open");
}

TEST(RichText, ParseColorForms) {
    EXPECT_EQ(ParseColor("#FFFFFF"), (Color{1, 1, 1, 1}));
    // Eight digits carry alpha in the last pair: ff 00 00 00 is red with alpha 0. Lower-case
    // digits are accepted too.
    EXPECT_EQ(ParseColor("#ff000000"), (Color{1, 0, 0, 0}));
    EXPECT_EQ(ParseColor("white"), (Color{1, 1, 1, 1}));
    // The three refusals: a digit outside 0-F, hex digits without the leading #, and an empty
    // string.
    EXPECT_FALSE(ParseColor("#GG0000"));
    EXPECT_FALSE(ParseColor("FFFFFF"));
    EXPECT_FALSE(ParseColor(""));
}

}  // namespace
}  // namespace engine::ui

// saved_map_format_test.cpp -- saved-map numbers under both decimal separators, and the object lists read
// back with every bad entry left out and named.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <string>

#include "game/building/item_catalogue.h"
#include "game/building/item_database.h"
#include "game/building/saved_map_format.h"

namespace game {
namespace {

// Checks the text form of saved maps, from single numbers up to whole object lists. The number
// tests format floats with a decimal point and parse them back with a point, a comma or a Unicode
// minus, then try text that must be refused. The list tests share a fixture that loads the
// built-in catalogue, because reading an object list looks each category and item up in it. Its
// Read collects complaints in one member, which Named searches, so a test that reads repeatedly
// has to clear that member before checking a new message.
std::string WithUnicodeMinus(std::string text) {
    if (!text.empty() && text.front() == '-') {
        // Just the leading hyphen is swapped for U+2212, three bytes in UTF-8. The minus of an
        // exponent stays ASCII, so "-1E-06" changes in its first character alone.
        text.replace(0, 1, "\xE2\x88\x92");
    }
    return text;
}

TEST(SavedMapNumbers, WrittenWithAPointAndReadUnderEitherSeparator) {
    std::ifstream file(std::string(KESTRUNE_TEST_DATA_DIR) + "/float-format.json");
    ASSERT_TRUE(file) << "tests/data/float-format.json";
    const auto doc = nlohmann::json::parse(file);
    // With no cases the loop below would pass without checking anything.
    ASSERT_FALSE(doc["cases"].empty());
    for (const auto& c : doc["cases"]) {
        const std::string literal = c["float"], point = c["point"], comma = c["comma"];
        SCOPED_TRACE(literal);
        const float value = std::strtof(literal.c_str(), nullptr);
        EXPECT_EQ(FormatSavedFloat(value), point);
        // What was written reads back as the nearest float of its 7 digits, under any locale's writing.
        const float written = std::strtof(point.c_str(), nullptr);
        for (const std::string& text : {point, comma, WithUnicodeMinus(comma)}) {
            SCOPED_TRACE(text);
            const std::optional<float> read = ParseSavedFloat(text);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(*read, written);
        }
    }
    // Negative zero loses its sign in writing.
    EXPECT_EQ(FormatSavedFloat(-0.0f), "0");
}

TEST(SavedMapNumbers, TextThatIsNoFiniteNumberIsRefused) {
    // 1E+40 and -1E+39 are well-formed but lie beyond the largest float, about 3.4E+38; they are
    // refused, not turned into infinity.
    for (const char* text : {"", "abc", "1.2.3", "1,5x", "NaN", "nan", "Infinity", "inf", "\xE2\x88\x9E",
                             "1E+40", "-1E+39", "1 2", "--1"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseSavedFloat(text).has_value());
    }
    EXPECT_EQ(ParseSavedFloat("+2,5"), 2.5f);

    EXPECT_EQ(ParseSavedInt("42"), 42);
    // The literal is split because a hex escape takes in every hex digit that follows: joined up,
    // the 3 would become part of \x92.
    EXPECT_EQ(ParseSavedInt("\xE2\x88\x92"
                            "3"),
              -3);
    // 2147483648 is one more than a 32-bit int holds, and "4 " shows that a trailing space is not
    // skipped.
    for (const char* text : {"", "1.5", "2147483648", "x", "4 "}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseSavedInt(text).has_value());
    }
}

class SavedMapListsRead : public ::testing::Test {
protected:
    void SetUp() override {
        db = LoadCatalogue(BuiltInCatalogueJson()).database;
        // The tests below rely on these category and item pairs. A fatal failure here keeps the
        // test body from running.
        ASSERT_NE(db->FindPlaceable(5, 0), nullptr);  // Props/Crate
        ASSERT_NE(db->FindPlaceable(5, 2), nullptr);  // Props/Barrel
        ASSERT_NE(db->FindPlaceable(2, 0), nullptr);  // Vehicles/Car
    }
    std::vector<SavedObject> Read(const SavedMapLists& lists) {
        return ReadSavedObjects(lists, *db, problems);
    }
    bool Named(const std::string& part) const {
        for (const std::string& p : problems) {
            if (p.find(part) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::shared_ptr<const ItemDatabase> db;
    SavedMapProblems problems;
};

TEST_F(SavedMapListsRead, WrittenObjectsReadBackInOrderAtTheirPoses) {
    const std::vector<SavedObject> objects = {
        {5, 0, {12.5f, 0.0f, -3.25f}, engine::math::Euler({0.0f, 90.0f, 0.0f})},
        {5, 2, {4.0f, 0.5f, 8.0f}, engine::math::Identity},
        {2, 0, {0.1234567f, 1e-6f, 12345678.0f}, engine::math::Euler({10.0f, 20.0f, 30.0f})},
    };
    const SavedMapLists lists = WriteSavedObjects(objects);
    EXPECT_EQ(lists.ids, "0/1/2/");
    EXPECT_EQ(lists.items, "0/2/0/");
    EXPECT_EQ(lists.categories, "5/5/2/");
    // Parts are split by '/' and entries closed by '|'. Seven significant digits are kept, so
    // 12345678 is written as 1.234568E+07.
    EXPECT_EQ(lists.positions, "12.5/0/-3.25|4/0.5/8|0.1234567/1E-06/1.234568E+07|");
    EXPECT_EQ(lists.rotations.back(), '|');

    const std::vector<SavedObject> read = Read(lists);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(read.size(), 3u);
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(read[k].category, objects[k].category);
        EXPECT_EQ(read[k].item, objects[k].item);
        for (int a = 0; a < 3; ++a) {
            // The tolerance grows with the value: 12345678 comes back as 12345680, off by 2 where
            // about 12 is allowed, while a zero must come back exactly.
            EXPECT_NEAR(read[k].position[a], objects[k].position[a],
                        std::abs(objects[k].position[a]) * 1e-6f);
        }
        // A quaternion and its negation are the same rotation, so the dot product may be near 1 or
        // -1.
        EXPECT_GT(std::abs(glm::dot(read[k].rotation, objects[k].rotation)), 1.0f - 1e-6f);
    }
}

TEST_F(SavedMapListsRead, AMapWrittenUnderADecimalCommaLocaleLoads) {
    // As a device with a decimal comma wrote it, minus signs and all.
    const SavedMapLists lists{"0/1/", "0/0/", "5/2/",
                              "12,5/0/\xE2\x88\x92"
                              "3,25|4/0,5/8|",
                              "0/0,7071068/0/0,7071068|0/0/0/1|"};
    const std::vector<SavedObject> read = Read(lists);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(read.size(), 2u);
    // Exact comparison works because halves and quarters have exact binary floats.
    EXPECT_EQ(read[0].position, engine::Vec3(12.5f, 0.0f, -3.25f));
    // Rotation parts are stored in the order x, y, z, w. A quarter turn about y has the sine and
    // cosine of 45 degrees in y and w.
    EXPECT_NEAR(read[0].rotation.y, 0.7071068f, 1e-6f);
    EXPECT_NEAR(read[0].rotation.w, 0.7071068f, 1e-6f);
    EXPECT_EQ(read[1].category, 2);
    EXPECT_EQ(read[1].position, engine::Vec3(4.0f, 0.5f, 8.0f));
}

TEST_F(SavedMapListsRead, BadEntriesAreLeftOutAndNamedTheRestLoads) {
    // In the two-entry cases the first entry is the broken one, so a kept count of 1 also shows
    // that reading went on past it.
    struct Case {
        const char* name;
        SavedMapLists lists;
        std::size_t kept;
        const char* problem;  // part of the line that names what was left out; null: none
    };
    const std::string good = "1/2/3|", turn = "0/0/0/1|";
    // A bad pair is named category first, with the number as it was written: item "x" under
    // category 5 gives "(5, x)".
    const Case cases[] = {
        {"a skin is no placeable item", {"0/1/", "0/0/", "0/5/", good + good, turn + turn}, 1, "(0, 0)"},
        {"a category past the catalogue", {"0/1/", "0/0/", "99/5/", good + good, turn + turn}, 1, "(99, 0)"},
        {"an item past its category", {"0/1/", "500/0/", "5/5/", good + good, turn + turn}, 1, "(5, 500)"},
        {"a negative number", {"0/1/", "-1/0/", "5/5/", good + good, turn + turn}, 1, "(5, -1)"},
        {"a number that is no number", {"0/1/", "x/0/", "5/5/", good + good, turn + turn}, 1, "(5, x)"},
        {"a position that is not finite",
         {"0/1/", "0/0/", "5/5/", "NaN/0/0|" + good, turn + turn},
         1,
         "NaN/0/0"},
        {"a position past float range",
         {"0/1/", "0/0/", "5/5/", "1E+39/0/0|" + good, turn + turn},
         1,
         "position"},
        {"a rotation that is not finite",
         {"0/1/", "0/0/", "5/5/", good + good, "0/Infinity/0/1|" + turn},
         1,
         "rotation"},
        {"a rotation of zero length",
         {"0/1/", "0/0/", "5/5/", good + good, "0/0/0/0|" + turn},
         1,
         "rotation"},
        {"lists of different lengths",
         {"0/1/2/", "0/0/", "5/5/5/", good + good + good, turn + turn + turn},
         2,
         "differ in length"},
        {"an empty index is no entry", {"/1/", "0/0/", "5/5/", good + good, turn + turn}, 1, nullptr},
        {"too few parts read as origin and identity", {"0/", "0/", "5/", "1/2|", "0/0/1|"}, 1, nullptr},
        {"no index list, no objects", {"", "0/", "5/", good, turn}, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        problems.clear();
        const std::vector<SavedObject> read = Read(c.lists);
        EXPECT_EQ(read.size(), c.kept);
        // A null problem is checked as well: an empty index, short pieces and a missing index list
        // must pass without a message.
        if (c.problem != nullptr) {
            EXPECT_TRUE(Named(c.problem)) << (problems.empty() ? "no problem named" : problems.front());
        } else {
            // The streamed message is evaluated only when the check fails, so front() is not
            // called on an empty list.
            EXPECT_TRUE(problems.empty()) << problems.front();
        }
        for (const SavedObject& o : read) {
            EXPECT_NE(db->FindPlaceable(o.category, o.item), nullptr);
            EXPECT_TRUE(std::isfinite(o.position.x) && std::isfinite(o.position.y) &&
                        std::isfinite(o.position.z));
            // This covers non-finite rotations too, since a NaN length is not near 1.
            EXPECT_NEAR(glm::length(o.rotation), 1.0f, 1e-5f);
        }
    }
    // Short pieces keep the older readers' defaults.
    problems.clear();
    const auto shortPieces = Read({"0/", "0/", "5/", "1/2|", "0/0/1|"});
    ASSERT_EQ(shortPieces.size(), 1u);
    // A short piece is dropped whole: "1/2" gives the origin, not (1, 2, 0).
    EXPECT_EQ(shortPieces[0].position, engine::Vec3(0.0f));
    EXPECT_EQ(shortPieces[0].rotation, engine::math::Identity);
    // A rotation that is not unit length is normalised.
    const auto scaled = Read({"0/", "0/", "5/", good, "0/0/0/2|"});
    ASSERT_EQ(scaled.size(), 1u);
    // The length of 0/0/0/2 is 2, and dividing by it leaves w at exactly 1.
    EXPECT_EQ(scaled[0].rotation, engine::math::Identity);
    // Escaped in the line: a control character in a piece shows as its escape, never raw.
    problems.clear();
    Read({"0/", "\x1b[2J/", "5/", good, turn});
    // Asserted before problems[0] is read; the unreadable item number must give exactly one
    // message.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace game

// prefs_test.cpp -- the plain preference store: types, persistence, profiles, corrupt files.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "test_world.h"

namespace engine::test {
namespace {

// Exercises the preference store through the World that owns it: values are set and read by type,
// written to prefs.json in the profile's folder, and read back by a later World. A store is saved
// by Save or when its World ends, so the tests use inner scopes to end one World before the next
// reads the file. Damaged files are written by hand before the World that must cope with them is
// made.
TEST(Prefs, TypedValuesWithDefaults) {
    World world(TestSettings());
    Prefs& p = world.GetPrefs();
    EXPECT_FALSE(p.HasKey("nickname"));
    EXPECT_EQ(p.GetString("nickname", "Player"), "Player");
    p.SetString("nickname", "Зоя");
    p.SetInt("show_fps", 1);
    p.SetFloat("sensitivity", 0.75f);
    EXPECT_EQ(p.GetString("nickname"), "Зоя");
    EXPECT_EQ(p.GetInt("show_fps"), 1);
    EXPECT_FLOAT_EQ(p.GetFloat("sensitivity"), 0.75f);
    EXPECT_EQ(p.GetInt("sensitivity", -1), -1);  // another type reads as the default
    p.SetInt("sensitivity", 3);                  // and setting replaces the type
    EXPECT_EQ(p.GetInt("sensitivity"), 3);
    p.DeleteKey("show_fps");
    EXPECT_FALSE(p.HasKey("show_fps"));
}

TEST(Prefs, PersistPerProfileAcrossWorlds) {
    auto settings = TestSettings("alice");
    // Copied rather than made with a second TestSettings call, which would pick another folder for
    // another name. With the data directory shared, only the profile name keeps the two stores
    // apart.
    auto other = settings;
    other.profile = "bob";
    {
        World world(settings);
        world.GetPrefs().SetInt("Rated", 1);
        ASSERT_TRUE(world.GetPrefs().Save());
    }
    {
        World bob(other);
        EXPECT_FALSE(bob.GetPrefs().HasKey("Rated"));
        bob.GetPrefs().SetInt("Rated", 0);
    }  // saved when the world ends
    World alice(settings);
    EXPECT_EQ(alice.GetPrefs().GetInt("Rated"), 1);
    World bobAgain(other);
    // The default of 9 tells a stored 0 from a missing key.
    EXPECT_EQ(bobAgain.GetPrefs().GetInt("Rated", 9), 0);
}

TEST(Prefs, CorruptFileIsReportedAndSetAside) {
    auto settings = TestSettings("broken");
    const auto file = settings.dataDirectory / "profiles" / "broken" / "prefs.json";
    std::filesystem::create_directories(file.parent_path());
    // The JSON breaks off in the middle of an entry. The temporary stream closes at the end of
    // this statement, so the text is on disk before the World is made.
    std::ofstream(file) << "{\"nickname\": {\"t\": \"s\", \"v\": ";
    World world(settings);
    auto capture = world.GetLog().Capture();
    EXPECT_FALSE(world.GetPrefs().HasKey("nickname"));
    EXPECT_TRUE(capture->Contains(LogLevel::Error, "corrupt"));
    auto aside = file;
    // Appends to the file name without a separator, giving prefs.json.corrupt beside the original.
    aside += ".corrupt";
    EXPECT_TRUE(std::filesystem::exists(aside));
    world.GetPrefs().SetInt("x", 1);
    EXPECT_TRUE(world.GetPrefs().Save());
    EXPECT_TRUE(std::filesystem::exists(aside));  // the damaged copy is kept
}

TEST(Prefs, ABadEntryCostsOnlyItselfAndTheFileIsCopiedAside) {
    // Each bad entry sits between two good ones; only it is lost.
    const struct {
        const char* name;
        const char* entry;
    } cases[] = {
        {"unknown type", R"({"t": "x", "v": 1})"},
        {"text as a number", R"({"t": "i", "v": "12"})"},
        {"integer past 32 bits", R"({"t": "i", "v": 4294967296})"},
        {"float past the float range", R"({"t": "f", "v": 1e39})"},
        {"no value", R"({"t": "s"})"},
        {"not an entry", R"([1, 2])"},
    };
    // The two range cases lie just outside their types: 4294967296 is 2 to the power 32, and 1e39
    // is above the largest float, about 3.4e38.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settings = TestSettings("entries");
        const auto file = settings.dataDirectory / "profiles" / "entries" / "prefs.json";
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::trunc)
            << R"({"a": {"t": "s", "v": "kept"}, "bad": )" << c.entry << R"(, "z": {"t": "f", "v": 0.5}})";
        {
            World world(settings);
            auto capture = world.GetLog().Capture();
            Prefs& p = world.GetPrefs();
            // Entry "a" comes before the bad one and "z" after it, so finding both shows that
            // reading went on past the damage.
            EXPECT_EQ(p.GetString("a"), "kept");
            EXPECT_FLOAT_EQ(p.GetFloat("z"), 0.5f);
            EXPECT_FALSE(p.HasKey("bad"));
            EXPECT_TRUE(p.Damaged());
            EXPECT_TRUE(capture->Contains(LogLevel::Error, "1 entries dropped"));
            auto aside = file;
            aside += ".corrupt";
            EXPECT_TRUE(std::filesystem::exists(aside));
        }
        // The world's end saved the cleaned store: the next start finds it whole.
        World again(settings);
        EXPECT_EQ(again.GetPrefs().GetString("a"), "kept");
        EXPECT_FALSE(again.GetPrefs().Damaged());
        std::filesystem::remove_all(settings.dataDirectory);
    }
}

// JSON has no number for infinity or NaN. A refused SetFloat changes nothing: "sensitivity" keeps
// its earlier 0.25, and "draw", which was never set before, gets no key at all.
TEST(Prefs, ANonFiniteFloatIsRefusedSoTheFileStaysReadable) {
    auto settings = TestSettings("finite");
    {
        World world(settings);
        Prefs& p = world.GetPrefs();
        p.SetFloat("sensitivity", 0.25f);
        p.SetFloat("sensitivity", std::numeric_limits<float>::infinity());
        p.SetFloat("draw", std::numeric_limits<float>::quiet_NaN());
        EXPECT_FLOAT_EQ(p.GetFloat("sensitivity"), 0.25f);
        EXPECT_FALSE(p.HasKey("draw"));
        EXPECT_TRUE(p.Save());
    }
    World again(settings);
    EXPECT_FALSE(again.GetPrefs().Damaged());
    EXPECT_FLOAT_EQ(again.GetPrefs().GetFloat("sensitivity"), 0.25f);
}

TEST(Prefs, ProfileNamesCannotLeaveTheDataDirectory) {
    auto settings = TestSettings("x");
    // Set after TestSettings has run, because that function also uses the profile name to build
    // the temporary folder's path.
    settings.profile = "../../escape";
    World world(settings);
    const auto profiles = settings.dataDirectory / "profiles";
    // The profile's folder must sit directly inside "profiles", whatever separators and dots its
    // name holds.
    EXPECT_EQ(world.ProfileDirectory().parent_path(), profiles);
}

}  // namespace
}  // namespace engine::test

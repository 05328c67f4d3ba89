// captions_test.cpp -- counts in the player's language with the shipped translation, and the registry of the
// keys that labels and code ask for.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "game/core/captions.h"
#include "game/core/ui_kit.h"
#include "tests/engine/core/test_world.h"

namespace {

// Runs count texts and keyed labels through a translation dictionary and compares the result for a
// given language, number and key. The dictionary comes from the shipped JSON file or from a small
// map made in the test. UseTranslation installs a lookup over it, and CountText, Label and
// Translated then ask that lookup through the world. The dictionary has to stay alive as long as
// the lookup is used. A shipped file that is missing, malformed or lacks a field makes the parsing
// throw, which fails the test.
std::map<std::string, std::string, std::less<>> ShippedTranslation() {
    std::ifstream in(KESTRUNE_SOURCE_DIR "/content/ru_RU.json", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::map<std::string, std::string, std::less<>> out;
    const nlohmann::json json = nlohmann::json::parse(text.str());
    for (const auto& item : json.at("items")) {
        out[item.at("key").get<std::string>()] = item.at("value").get<std::string>();
    }
    return out;
}

// The language is part of the settings a world is constructed with, so each language tested needs
// a world of its own.
engine::WorldSettings InLanguage(engine::SystemLanguage language) {
    engine::WorldSettings settings = engine::test::TestSettings("captions");
    settings.language = language;
    return settings;
}

void UseTranslation(engine::World& world, const std::map<std::string, std::string, std::less<>>& dictionary) {
    // The lookup keeps a reference to the map and hands out pointers into it, so the map must
    // neither die nor change while the world may still ask. A null result means that the key has
    // no translation.
    game::SetTranslationLookup(world, [&dictionary](std::string_view key) -> const std::string* {
        // The map's std::less<> comparator lets find take the string_view directly, without
        // building a string.
        const auto it = dictionary.find(key);
        return it == dictionary.end() ? nullptr : &it->second;
    });
}

TEST(Captions, CountsTakeThePluralFormOfThePlayersLanguage) {
    const auto dictionary = ShippedTranslation();
    struct Case {
        engine::SystemLanguage language;
        std::int64_t n;
        const char* servers;
        const char* players;
    };
    // In Russian 1 and 21 take the first form, 2 to 4 and 22 the second, and 0, 5 and 11 the
    // third; 11 shows that the last digit alone does not decide. Ukrainian reads the same
    // dictionary, while German shows the English text although the dictionary is installed.
    const Case cases[] = {
        {engine::SystemLanguage::English, 0, "0 servers", "0 players"},
        {engine::SystemLanguage::English, 1, "1 server", "1 player"},
        {engine::SystemLanguage::English, 2, "2 servers", "2 players"},
        {engine::SystemLanguage::German, 1, "1 server", "1 player"},
        {engine::SystemLanguage::Russian, 1, "1 сервер", "1 игрок"},
        {engine::SystemLanguage::Russian, 2, "2 сервера", "2 игрока"},
        {engine::SystemLanguage::Russian, 4, "4 сервера", "4 игрока"},
        {engine::SystemLanguage::Russian, 5, "5 серверов", "5 игроков"},
        {engine::SystemLanguage::Russian, 0, "0 серверов", "0 игроков"},
        {engine::SystemLanguage::Russian, 11, "11 серверов", "11 игроков"},
        {engine::SystemLanguage::Russian, 21, "21 сервер", "21 игрок"},
        {engine::SystemLanguage::Russian, 22, "22 сервера", "22 игрока"},
        {engine::SystemLanguage::Ukrainian, 3, "3 сервера", "3 игрока"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.language)) + " " + std::to_string(c.n));
        engine::World world(InLanguage(c.language));
        UseTranslation(world, dictionary);
        EXPECT_EQ(game::CountText(world, "lobby.servers", c.n, "{0} server", "{0} servers"), c.servers);
        EXPECT_EQ(game::CountText(world, "lobby.players", c.n, "{0} player", "{0} players"), c.players);
    }
}

TEST(Captions, EveryPluralFormOfTheTranslationIsRegisteredAndMissingOnesFallBack) {
    engine::World world(InLanguage(engine::SystemLanguage::Russian));
    const std::map<std::string, std::string, std::less<>> onlyOther{{"things.other", "{0} штуки"}};
    UseTranslation(world, onlyOther);
    // A form the file lacks falls back to its "other" text rather than to English or a missing-text note.
    EXPECT_EQ(game::CountText(world, "things", 5, "{0} thing", "{0} things"), "5 штуки");
    // The count of 5 needed one form only, yet that single call registers all four keys, so a
    // translator's list does not depend on which numbers came up.
    const auto& keys = game::RegisteredCaptions(world);
    for (const char* key : {"things.one", "things.few", "things.many", "things.other"}) {
        EXPECT_TRUE(keys.count(key)) << key;
    }
    // Without any translation loaded the English forms show.
    game::SetTranslationLookup(world, {});
    EXPECT_EQ(game::CountText(world, "things", 1, "{0} thing", "{0} things"), "1 thing");
}

TEST(Captions, KeyedLabelsRegisterAndLabelsBuiltAfterTheTranslationLoadedAreTranslated) {
    const auto dictionary = ShippedTranslation();
    engine::World world(InLanguage(engine::SystemLanguage::Russian));
    engine::Object& canvas = world.CreateObject("Canvas");
    canvas.AddComponent<engine::ui::Canvas>();
    // Built while no lookup is installed, so it takes the English text and keeps it; installing a
    // lookup does not rewrite existing labels.
    auto& before = game::ui_kit::Label(canvas, "Before", {"room.kick", "Kick"}, game::ui_kit::Centre, {}, {});
    UseTranslation(world, dictionary);
    // A row added to a list after the scene's localizer ran (the player list's) is translated at once.
    auto& after = game::ui_kit::Label(canvas, "After", {"room.kick", "Kick"}, game::ui_kit::Centre, {}, {});
    EXPECT_EQ(before.GetText(), "Kick");
    EXPECT_EQ(after.GetText(), "Выгнать");
    // The registry keeps the English text under the key, even though the second label was shown
    // translated.
    EXPECT_EQ(game::RegisteredCaptions(world).at("room.kick"), "Kick");
    // An unknown key returns the given English text and is registered all the same.
    EXPECT_EQ(game::Translated(world, "room.no_such_key", "Plain"), "Plain");
    EXPECT_TRUE(game::RegisteredCaptions(world).count("room.no_such_key"));
}

}  // namespace

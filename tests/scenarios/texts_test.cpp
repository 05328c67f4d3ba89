// texts_test.cpp -- every text the shipped game shows through a translation key has its Russian text: a
// Russian player's game, wired like the program, goes from the first start through the lobby into a room,
// and every caption key its screens and code asked for must be in content/ru_RU.json.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "apps/kestrune/embedded_services.h"
#include "apps/kestrune/game_setup.h"
#include "engine/core/world.h"
#include "engine/script/script_runner.h"
#include "engine/ui/graphics.h"
#include "game/building/inventory.h"
#include "game/building/item_database.h"
#include "game/core/captions.h"

namespace {

// Compares the translation file's keys with the game from two sides. The fixture starts the
// embedded services and one Russian-language world, and its test drives that world with two
// scripts, the second going on from the screen where the first stopped. After each script the
// labels are scanned for the missing-text note; at the end the captions registered in the world
// and the names of the item catalogue are looked up in the key set. The CaptionKeys test needs no
// world: it searches the sources for keys written as literals in two kinds of call.
constexpr const char* Missing = "Localized text not found";

// A file that cannot be opened gives an empty string, which the JSON parser then rejects with an
// exception.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// at() throws when "items" or "key" is absent, so a malformed file fails the test instead of
// yielding a short set.
std::set<std::string> TranslationKeys() {
    std::set<std::string> keys;
    const auto json = nlohmann::json::parse(ReadFile(KESTRUNE_SOURCE_DIR "/content/ru_RU.json"));
    for (const auto& item : json.at("items")) {
        keys.insert(item.at("key").get<std::string>());
    }
    return keys;
}

class RussianGame : public ::testing::Test {
protected:
    // The services start first because their URL, host and port go into the options. If they fail
    // to start, ASSERT_EQ leaves m_world null and the test body is skipped, but TearDown still
    // runs.
    void SetUp() override {
        std::random_device rd;
        // A random folder gives each run an empty profile, which the first script needs to meet
        // the agreement and nickname panels.
        m_root = std::filesystem::temp_directory_path() / ("kestrune-texts-" + std::to_string(rd()));
        kestrune::EmbeddedServicesSettings settings;
        settings.dataDirectory = m_root / "server";
        ASSERT_EQ(m_services.Start(settings), "");
        engine::WorldSettings ws;
        ws.profile = "russian";
        ws.dataDirectory = m_root / "data";
        ws.logToConsole = false;
        ws.language = engine::SystemLanguage::Russian;
        m_world = std::make_unique<engine::World>(ws);
        kestrune::GameOptions options;
        options.accountsUrl = m_services.AccountsUrl();
        options.serverHost = m_services.RoomHost();
        options.serverPort = m_services.RoomPort();
        options.contentDirectory = KESTRUNE_SOURCE_DIR "/content";
        kestrune::SetupGame(*m_world, options);
        m_world->Scenes().LoadScene(0);
    }
    void TearDown() override {
        // The world goes before the services it is connected to, and both go before their data
        // folder is deleted.
        m_world.reset();
        m_services.Stop();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    /// The failure text of the script, empty when it passed.
    std::string Run(std::string_view script) {
        engine::ScriptRunner runner;
        runner.SetOutput([](const std::string&) {});
        if (const auto errors = runner.Parse(script); !errors.empty()) {
            return errors.front().ToString();
        }
        // This limit is real time, while each frame advances the game by 1/60 s, about 16.7 ms.
        // With a sleep of at least 1 ms per frame, 60 s allows at most 60,000 frames, or 1,000 s
        // of game time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!runner.Finished() && std::chrono::steady_clock::now() < end) {
            runner.Step(*m_world);
            m_world->Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!runner.Finished()) {
            return "script did not finish";
        }
        return runner.ExitCode() == 0 ? std::string() : runner.Failure();
    }

    /// The labels that show the missing-translation note, by object name.
    std::vector<std::string> LabelsWithoutText() {
        std::vector<std::string> out;
        for (engine::ui::Text* text : m_world->FindObjectsOfType<engine::ui::Text>(true)) {
            // The note counts even inside a longer text.
            if (text->GetText().find(Missing) != std::string::npos) {
                out.push_back(text->GetObject().Name());
            }
        }
        return out;
    }

    std::filesystem::path m_root;
    kestrune::EmbeddedServices m_services;
    std::unique_ptr<engine::World> m_world;
};

TEST_F(RussianGame, EveryCaptionKeyFromFirstStartToARoomHasItsRussianText) {
    // Zero takes the "many" plural in Russian, hence "0 серверов" here and lobby.servers.many
    // among the keys checked below.
    ASSERT_EQ(Run(R"(timeout 30
click MenuCanvas/Agreement/Accept
type MenuCanvas/NicknamePanel/Input boris
click MenuCanvas/NicknamePanel/Confirm
expect-shown MenuCanvas/MainMenu
click MenuCanvas/MainMenu/Lobby
expect-text MenuCanvas/LobbyPanel/AllTabServers 0 серверов
click MenuCanvas/LobbyPanel/CreateButton
expect-shown MenuCanvas/LobbyPanel/CreateRoomWindow
quit
)"),
              "");
    // Comparing with an empty list makes a failure print the names of the offending labels.
    EXPECT_EQ(LabelsWithoutText(), std::vector<std::string>{});
    ASSERT_EQ(Run(R"(timeout 30
click MenuCanvas/LobbyPanel/CreateRoomWindow/Box/CloseButton
click MenuCanvas/LobbyPanel/BackButton
click MenuCanvas/MainMenu/SinglePlayer
click MenuCanvas/SinglePlayerPanel/PlayButton
expect-shown SpawnPoints
frames 30
click RoomCanvas/InventoryButton
frames 5
expect-text "RoomCanvas/Inventory/Categories/Category 1/Text" Постройки
click RoomCanvas/Inventory/CloseButton
frames 5
quit
)"),
              "");
    EXPECT_EQ(LabelsWithoutText(), std::vector<std::string>{});

    const std::set<std::string> translated = TranslationKeys();
    const auto& registered = game::RegisteredCaptions(*m_world);
    // The walk really reached the menu's, the lobby's counts and the room's labels.
    for (const char* key :
         {"menu.lobby", "lobby.servers.many", "room.inventory", "room.close", "item.Floor"}) {
        // Without this check an empty or short registry would let the next loop pass with little
        // tested.
        EXPECT_TRUE(registered.count(key)) << key;
    }
    for (const auto& [key, english] : registered) {
        EXPECT_TRUE(translated.count(key)) << "no Russian text for \"" << key << "\" (" << english << ")";
    }
    // The catalogue's names, shown in the shop and the inventory one category at a time.
    const auto db = game::ItemDatabase::Of(*m_world);
    ASSERT_TRUE(db);
    for (const game::ItemCategory& category : db->Categories()) {
        EXPECT_TRUE(translated.count(game::CategoryCaptionKey(category))) << category.Name();
        for (const game::ItemData& item : category.Items()) {
            EXPECT_TRUE(translated.count(game::ItemCaptionKey(item))) << item.Name();
        }
    }
}

TEST(CaptionKeys, RunTimeTextsOfTheCodeHaveTheirRussianText) {
    // Texts the code shows only on rare roads (a lost connection, a ban) are found in the sources.
    const std::set<std::string> translated = TranslationKeys();
    // The first argument may hold no comma or semicolon and the key must be a literal:
    // Translated(world, "menu.lobby") captures menu.lobby, while a key held in a variable is not
    // matched. Calls broken over lines still match.
    const std::regex translatedCall(R"re(Translated\([^,;]+,\s*"([^"]+)")re");
    const std::regex countCall(R"re(CountText\([^,;]+,\s*"([^"]+)")re");
    int found = 0;
    for (const char* folder : {"game", "apps", "kits"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 std::filesystem::path(KESTRUNE_SOURCE_DIR) / folder)) {
            if (entry.path().extension() != ".cpp") {
                continue;
            }
            // The match iterators point into this string, so it has to outlive both loops.
            const std::string text = ReadFile(entry.path());
            for (auto it = std::sregex_iterator(text.begin(), text.end(), translatedCall);
                 it != std::sregex_iterator(); ++it, ++found) {
                EXPECT_TRUE(translated.count((*it)[1].str())) << (*it)[1].str() << " in " << entry.path();
            }
            for (auto it = std::sregex_iterator(text.begin(), text.end(), countCall);
                 it != std::sregex_iterator(); ++it, ++found) {
                // The call names only the stem: "lobby.servers" needs four entries, from
                // lobby.servers.one to lobby.servers.other. It still adds one to found.
                for (const char* form : {".one", ".few", ".many", ".other"}) {
                    const std::string key = (*it)[1].str() + form;
                    EXPECT_TRUE(translated.count(key)) << key << " in " << entry.path();
                }
            }
        }
    }
    // Guards against patterns that no longer match the sources, when the loops would check
    // nothing; at least six calls must be found.
    EXPECT_GT(found, 5);
}

}  // namespace

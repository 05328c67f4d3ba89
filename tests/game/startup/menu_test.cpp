// menu_test.cpp -- main menu, settings, translations and the speed-hack glue, in worlds without a backend.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/core/screen.h"
#include "engine/input/input.h"
#include "engine/render/render_settings.h"
#include "game/core/confirm_dialog_ui.h"
#include "game/core/ui_kit.h"
#include "game/startup/client.h"
#include "game/startup/localization.h"
#include "game/startup/main_menu.h"
#include "game/startup/open_url.h"
#include "game/startup/protected_store.h"
#include "game/startup/settings.h"
#include "game/startup/speed_hack_watch.h"
#include "net/client/network_client.h"
#include "startup_fixture.h"
#include "tests/support/game_world.h"

namespace {

using startup_test::FreshDirectory;

/// A world on a temporary profile whose menu scene is built; no backend (no sign-in is attempted here).
class MenuWorld : public ::testing::Test {
protected:
    // Opens the menu scene on a temporary profile, shows panels and clicks widgets by path, and
    // checks texts, saved preferences and the log. A test may call Open more than once: the
    // profile directory stays the same for the whole test, so a second call acts as the next start
    // of the game and sees what the first one saved. The tests after the fixture's build worlds
    // directly, to drive the clock, the device identity and the client object. They keep each
    // world in an inner scope so that it is gone before its directory is deleted.
    void SetUp() override { m_root = FreshDirectory("menu"); }
    void TearDown() override {
        // The world goes first, so that nothing in it still uses the directory when it is deleted.
        // The error code overload keeps a failed deletion from throwing out of the teardown.
        m_world.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    /// withLobby adds the lobby's panels as the game does (pointed at a closed port: nothing connects).
    engine::World& Open(engine::SystemLanguage language = engine::SystemLanguage::English,
                        std::string dataFolder = KESTRUNE_SOURCE_DIR "/content", bool withLobby = false) {
        // The old world is closed before a new one opens the same profile. References and pointers
        // obtained from the earlier world dangle from here on, which is why tests take a fresh
        // reference from each call.
        m_world.reset();
        engine::WorldSettings ws;
        ws.profile = "menu";
        ws.dataDirectory = m_root;
        ws.logToConsole = false;
        ws.language = language;
        m_world = std::make_unique<engine::World>(ws);
        // Attached before the setup, so messages logged while the scene is built, such as a failed
        // translation load, are captured too.
        m_capture = m_world->GetLog().Capture();
        if (withLobby) {
            // The whole game's setup, as the app runs it.
            kestrune::GameOptions options = kestrune::testing::TestGameOptions();
            options.contentDirectory = std::move(dataFolder);
            options.serverPort = 9;
            kestrune::SetupGame(*m_world, options);
        } else {
            // The small setup: just the data folder and the menu scene, without the rest of the
            // game.
            game::GetStartupSettings(*m_world).dataFolder = std::move(dataFolder);
            game::RegisterMenuScene(*m_world);
        }
        m_world->Scenes().LoadScene(game::MenuSceneIndex);
        m_world->Step(1.0f / 60.0f);
        return *m_world;
    }
    void Show(const std::string& path) {
        // The path has to exist, as the result is used unchecked. The two frames let the panel's
        // components start and write their texts.
        m_world->FindByPath(path)->SetActive(true);
        m_world->StepFrames(2);
    }
    std::string TextAt(const std::string& path) const {
        return engine::ui::DescribeWidget(m_world->FindByPath(path)).text;
    }
    bool Shown(const std::string& path) const {
        engine::Object* o = m_world->FindByPath(path);
        // An absent object counts as not shown, and so does an active one under an inactive
        // parent.
        return o && o->ActiveInHierarchy();
    }

    std::filesystem::path m_root;
    std::unique_ptr<engine::World> m_world;
    std::shared_ptr<engine::LogCapture> m_capture;
};

TEST_F(MenuWorld, SettingsDefaultsAndSavedMapWipeHappenOnce) {
    engine::World& world = Open();
    auto& store = game::GetProtectedPrefs(world);
    // Stands for a list left from an earlier time. Opening the settings panel removes it once and
    // records that in WIPED.
    store.SetString("SAVEDMAPS", "old list");
    EXPECT_FALSE(world.GetPrefs().HasKey("show_fps")) << "nothing is written before the panel opens";

    Show("MenuCanvas/SettingsPanel");
    EXPECT_FALSE(store.HasKey("SAVEDMAPS"));
    EXPECT_EQ(store.GetInt("WIPED"), 1);
    auto& prefs = world.GetPrefs();
    EXPECT_FLOAT_EQ(prefs.GetFloat("sensitivity"), 1.0f);
    EXPECT_EQ(prefs.GetInt("draw_distance"), 18);
    EXPECT_EQ(prefs.GetInt("tex_quality"), 4);
    // The fallback of -1 tells a stored 0 from a value that was never written.
    EXPECT_EQ(prefs.GetInt("show_fps", -1), 0);
    EXPECT_EQ(TextAt("MenuCanvas/SettingsPanel/SensitivityValue"), "1.0");
    // The label shows the stored number times 100: 18 reads as 1800 here, and 7 as 700 after the
    // restart.
    EXPECT_EQ(TextAt("MenuCanvas/SettingsPanel/DrawDistanceValue"), "1800");
    EXPECT_EQ(TextAt("MenuCanvas/SettingsPanel/TextureQualityValue"), "100%");
    EXPECT_EQ(world.GetTime().TargetFrameRate(), 60);

    // The player's choices and a new saved-map list survive the next start.
    ASSERT_TRUE(engine::ui::SetSliderPath(world, "MenuCanvas/SettingsPanel/Sensitivity", 25.0f));
    ASSERT_TRUE(engine::ui::SetSliderPath(world, "MenuCanvas/SettingsPanel/DrawDistance", 7.0f));
    ASSERT_TRUE(engine::ui::SetTogglePath(world, "MenuCanvas/SettingsPanel/ShowFps", true));
    // Written after the wipe. The next start finds WIPED set and has to leave this list alone.
    store.SetString("SAVEDMAPS", "new list");

    // From here on world, store and prefs refer to the closed world, so the checks below go
    // through the new reference.
    engine::World& again = Open();
    Show("MenuCanvas/SettingsPanel");
    EXPECT_EQ(game::GetProtectedPrefs(again).GetString("SAVEDMAPS"), "new list");
    EXPECT_FLOAT_EQ(again.GetPrefs().GetFloat("sensitivity"), 2.5f);
    EXPECT_EQ(again.GetPrefs().GetInt("draw_distance"), 7);
    EXPECT_EQ(again.GetPrefs().GetInt("show_fps"), 1);
    EXPECT_EQ(TextAt("MenuCanvas/SettingsPanel/SensitivityValue"), "2.5");
    EXPECT_EQ(TextAt("MenuCanvas/SettingsPanel/DrawDistanceValue"), "700");
    EXPECT_FLOAT_EQ(
        engine::ui::DescribeWidget(again.FindByPath("MenuCanvas/SettingsPanel/Sensitivity")).value, 25.0f);
}

TEST_F(MenuWorld, TextureSliderShowsPercentAndSetsTheMipLimit) {
    engine::World& world = Open();
    Show("MenuCanvas/SettingsPanel");
    // Quality 4, the default, is full resolution with a mip limit of 0. Quality 2 below reads as
    // 50% and gives a limit of 2, so the limit rises as the quality falls.
    EXPECT_EQ(world.ClassState<engine::RenderSettings>().textureMipLimit, 0);
    ASSERT_TRUE(engine::ui::SetSliderPath(world, "MenuCanvas/SettingsPanel/TextureQuality", 2.0f));
    EXPECT_EQ(TextAt("MenuCanvas/SettingsPanel/TextureQualityValue"), "50%");
    EXPECT_EQ(world.GetPrefs().GetInt("tex_quality"), 2);
    EXPECT_EQ(world.ClassState<engine::RenderSettings>().textureMipLimit, 2);
}

TEST_F(MenuWorld, KickNoticeIsShownOnceWithItsReason) {
    struct Case {
        int kicked;
        const char* text;
    };
    const Case cases[] = {{1, "You were kicked from the server by owner"},
                          {2, "You were kicked from the server by anti-cheat"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        engine::World& world = Open();
        // Set before the main menu is shown, because showing the menu is what turns the code into
        // a message.
        game::Client::kicked(world) = c.kicked;
        Show("MenuCanvas/MainMenu");
        EXPECT_TRUE(Shown("MenuCanvas/MessageBox"));
        EXPECT_EQ(TextAt("MenuCanvas/MessageBox/Title"), "INFORMATION");
        EXPECT_EQ(TextAt("MenuCanvas/MessageBox/Description"), c.text);
        // Clearing the code is what makes the notice appear once: the second visit below finds 0.
        EXPECT_EQ(game::Client::kicked(world), 0);

        ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/MessageBox/Close"));
        // Closing puts the placeholder back, so the old title does not linger in the box.
        EXPECT_EQ(TextAt("MenuCanvas/MessageBox/Title"), "-");
        // Back in the menu again: nothing to show.
        world.Scenes().LoadScene(game::MenuSceneIndex);
        world.Step(1.0f / 60.0f);
        Show("MenuCanvas/MainMenu");
        EXPECT_FALSE(Shown("MenuCanvas/MessageBox"));
    }
}

TEST_F(MenuWorld, MainMenuOpensPanelsByNameAndDropsThePendingSavedMap) {
    engine::World& world = Open();
    // A saved map chosen earlier but never loaded. Showing the main menu has to forget it.
    game::GetProtectedPrefs(world).SetString("LoadMap", "castle");
    Show("MenuCanvas/MainMenu");
    EXPECT_FALSE(game::GetProtectedPrefs(world).HasKey("LoadMap"));
    EXPECT_EQ(TextAt("MenuCanvas/MainMenu/Version"), world.App().version);

    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/MainMenu/Settings"));
    EXPECT_TRUE(Shown("MenuCanvas/SettingsPanel"));
    EXPECT_FALSE(Shown("MenuCanvas/MainMenu"));
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/SettingsPanel/Back"));
    EXPECT_TRUE(Shown("MenuCanvas/MainMenu"));
    // A panel that no subsystem has added yet leaves the menu where it is.
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/MainMenu/Shop"));
    EXPECT_TRUE(Shown("MenuCanvas/MainMenu"));
}

TEST_F(MenuWorld, PreLoadSceneWaitsOneSecond) {
    engine::World& world = Open();
    // An empty scene is enough, since the test looks just at the active scene's number.
    world.Scenes().Register(3, "Map", [](engine::World&) {});
    Show("MenuCanvas/MainMenu");
    world.FindByPath("MenuCanvas/MainMenu")->GetComponent<game::MainMenu>()->PreLoadScene(3);
    // At 60 frames a second, 50 frames are 0.83 s and the 15 below bring it to 1.08 s, so the two
    // checks lie on either side of the one-second wait.
    world.StepFrames(50);
    EXPECT_EQ(world.Scenes().ActiveSceneIndex(), 0);
    world.StepFrames(15);
    EXPECT_EQ(world.Scenes().ActiveSceneIndex(), 3);
}

TEST_F(MenuWorld, ExitAsksToRateOnceThenQuits) {
    engine::World& world = Open();
    Show("MenuCanvas/MainMenu");
    std::vector<std::string> opened;
    // Records the address in place of opening it, and returns true as a successful opener would.
    game::SetAddressOpener(world, [&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    auto* dialog = game::ConfirmDialogUI::Instance(world);
    ASSERT_NE(dialog, nullptr);

    // Back twice: two confirmations, one after the other.
    engine::GetInput(world).TapKey(engine::Key::Escape);
    // The frames between the two taps keep them apart, so they count as two presses.
    world.StepFrames(2);
    engine::GetInput(world).TapKey(engine::Key::Escape);
    world.StepFrames(2);
    ASSERT_TRUE(dialog->IsActive);
    EXPECT_EQ(TextAt("MenuCanvas/ConfirmDialog/Window/Box/Title"), "CONFIRM EXIT");
    EXPECT_EQ(TextAt("MenuCanvas/ConfirmDialog/Window/Box/Message"), "Do you want to quit the game?");
    // Two dialogs were requested: one is on the screen, so one is left in the queue.
    EXPECT_EQ(dialog->dialogsQueue.size(), 1u);

    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/ConfirmDialog/Window/Box/Buttons/No"));
    // The next dialog does not appear in the same frame as the click, so some frames have to pass
    // before it is checked.
    world.StepFrames(20);
    EXPECT_FALSE(world.QuitRequested());
    ASSERT_TRUE(dialog->IsActive) << "the second confirmation follows";
    EXPECT_TRUE(dialog->dialogsQueue.empty());

    // On a profile that has not rated yet, agreeing to exit leads to the rating question and not
    // to the end of the game.
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/ConfirmDialog/Window/Box/Buttons/Yes"));
    world.StepFrames(20);
    ASSERT_TRUE(dialog->IsActive);
    EXPECT_EQ(TextAt("MenuCanvas/ConfirmDialog/Window/Box/Title"), "Rate Kestrune!");
    EXPECT_EQ(TextAt("MenuCanvas/ConfirmDialog/Window/Box/Buttons/Yes"), "Rate");
    EXPECT_EQ(TextAt("MenuCanvas/ConfirmDialog/Window/Box/Buttons/No"), "No, thanks");
    EXPECT_FALSE(world.QuitRequested());

    // No frames are stepped after this click: the quit request, the stored flag and the opened
    // address all have to be there when it returns.
    ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/ConfirmDialog/Window/Box/Buttons/Yes"));
    EXPECT_TRUE(world.QuitRequested());
    EXPECT_EQ(world.GetPrefs().GetInt("Rated", -1), 1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], game::StorePageAddress(world));

    // Once rated, confirming quits at once.
    engine::World& again = Open();
    Show("MenuCanvas/MainMenu");
    // Calls the menu's exit directly where the first half of the test went through the Escape key.
    again.FindByPath("MenuCanvas/MainMenu")->GetComponent<game::MainMenu>()->Exit();
    ASSERT_TRUE(engine::ui::ClickPath(again, "MenuCanvas/ConfirmDialog/Window/Box/Buttons/Yes"));
    EXPECT_TRUE(again.QuitRequested());
}

TEST_F(MenuWorld, BackKeyAsksToExitOnEveryMenuPanel) {
    const char* const panels[] = {"MainMenu", "LobbyPanel", "SettingsPanel", "SinglePlayerPanel"};
    for (const char* panel : panels) {
        SCOPED_TRACE(panel);
        // The full setup is needed because the lobby and single-player panels are not part of the
        // bare menu scene.
        engine::World& world = Open(engine::SystemLanguage::English, KESTRUNE_SOURCE_DIR "/content", true);
        auto* dialog = game::ConfirmDialogUI::Instance(world);
        ASSERT_NE(dialog, nullptr);
        // The panel opens in the frame the main menu appears, before the main menu had a frame of its own.
        world.FindByPath("MenuCanvas/MainMenu")->SetActive(true);
        auto* menu = world.FindByPath("MenuCanvas/MainMenu")->GetComponent<game::MainMenu>();
        // The main menu is already showing, so its own case goes straight to the key press.
        if (std::string(panel) != "MainMenu") {
            ASSERT_TRUE(menu->ShowPanel(panel));
            world.StepFrames(2);
            ASSERT_TRUE(Shown(std::string("MenuCanvas/") + panel));
            ASSERT_FALSE(Shown("MenuCanvas/MainMenu"));
        }
        engine::GetInput(world).TapKey(engine::Key::Escape);
        world.StepFrames(2);
        ASSERT_TRUE(dialog->IsActive);
        EXPECT_EQ(TextAt("MenuCanvas/ConfirmDialog/Window/Box/Title"), "CONFIRM EXIT");
        ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/ConfirmDialog/Window/Box/Buttons/Yes"));
        world.StepFrames(20);
        // The question is left unanswered, so Rated stays unset on the shared profile and the next
        // panel's run meets the same question again.
        EXPECT_EQ(TextAt("MenuCanvas/ConfirmDialog/Window/Box/Title"), "Rate Kestrune!");
    }
}

TEST_F(MenuWorld, RussianPlayersGetTranslatedLabelsAndTheCommunityLink) {
    engine::World& world = Open(engine::SystemLanguage::Russian);
    world.StepFrames(2);
    EXPECT_EQ(TextAt("MenuCanvas/MainMenu/Lobby/Text"), "Играть онлайн");
    EXPECT_EQ(TextAt("MenuCanvas/SettingsPanel/Title"), "Настройки");
    // Logged during Open, which works because the capture is attached before the scene is loaded.
    EXPECT_TRUE(m_capture->Contains(engine::LogLevel::Info, "Data loaded, dictionary contains: "));
    Show("MenuCanvas/MainMenu");
    // There are two community buttons, and the language decides which one is visible.
    EXPECT_FALSE(Shown("MenuCanvas/MainMenu/Community"));
    EXPECT_TRUE(Shown("MenuCanvas/MainMenu/CommunityRu"));
    EXPECT_EQ(TextAt("MenuCanvas/MainMenu/Forum"), "Наше сообщество");
    // A match at position 0 means that the text starts with this phrase; the rest of the agreement
    // is left open.
    EXPECT_EQ(TextAt("MenuCanvas/Agreement/Text").rfind("Играя, вы принимаете условия", 0), 0u)
        << TextAt("MenuCanvas/Agreement/Text");
    // Every translated label found its key in the file.
    for (engine::ui::Text* text : world.FindObjectsOfType<engine::ui::Text>(true)) {
        EXPECT_NE(text->GetText(), "Localized text not found") << text->GetObject().Name();
    }
}

TEST_F(MenuWorld, TheControlsWindowListsEveryBindingInThePlayersLanguage) {
    struct Case {
        engine::SystemLanguage language;
        const char* move;
        const char* moveKeys;
        const char* walk;
    };
    const Case cases[] = {
        {engine::SystemLanguage::English, "Move", "W A S D or the arrow keys", "Walk"},
        {engine::SystemLanguage::Russian, "Идти", "W A S D или стрелки", "Шагом"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        engine::World& world = Open(c.language);
        Show("MenuCanvas/MainMenu");
        const std::string window = "MenuCanvas/MainMenu/ControlsHelp";
        // The window starts closed, so the click below is what opens it.
        EXPECT_FALSE(Shown(window));
        ASSERT_TRUE(engine::ui::ClickPath(world, "MenuCanvas/MainMenu/ControlsButton"));
        world.StepFrames(2);
        EXPECT_TRUE(Shown(window));
        const std::string rows = window + "/Box/Rows/";
        EXPECT_EQ(TextAt(rows + "Move/Action"), c.move);
        EXPECT_EQ(TextAt(rows + "Move/Desk"), c.moveKeys);
        EXPECT_EQ(TextAt(rows + "Walk/Action"), c.walk);
        // Ten rows by three columns: 30 cells that need a text of their own. Both an empty cell
        // and the marker for an unknown key count as failures, and the row and column names are
        // printed to find the culprit.
        for (const char* row :
             {"Move", "Walk", "Jump", "Look", "Talk", "Aim", "Fire", "Drive", "Chat", "Back"}) {
            for (const char* column : {"Action", "Desk", "Touch"}) {
                const std::string text = TextAt(rows + row + "/" + column);
                EXPECT_FALSE(text.empty()) << row << "/" << column;
                EXPECT_NE(text, "Localized text not found") << row << "/" << column;
            }
        }
        ASSERT_TRUE(engine::ui::ClickPath(world, window + "/Box/CloseButton"));
        EXPECT_FALSE(Shown(window));
    }
}

TEST_F(MenuWorld, NoStartupPanelPutsAWidgetOverTheFaintTitleOnAnyScreen) {
    // The panels over the startup backdrop are nearly opaque, so the title shows through them: where one of
    // their labels or buttons lay on it, the two texts would be read as one.
    engine::World& world = Open();
    const engine::Object* title = world.FindByPath("MenuCanvas/Startup/Title");
    ASSERT_NE(title, nullptr);
    struct Screen {
        int width, height;
    };
    // Ordinary, very wide, upright and long landscape shapes, because widgets and title shift
    // differently with the proportions.
    for (const Screen screen :
         {Screen{1280, 720}, Screen{1920, 600}, Screen{720, 1280}, Screen{2400, 1080}}) {
        SCOPED_TRACE(std::to_string(screen.width) + "x" + std::to_string(screen.height));
        // The size is written straight into the world's screen state, and the rectangles below are
        // asked for without a step in between.
        world.ClassState<engine::Screen>().width = screen.width;
        world.ClassState<engine::Screen>().height = screen.height;
        // Taken again for each size, since the title moves with the screen too.
        const engine::ui::Rect behind = engine::ui::CanvasRectOf(*title);
        for (const char* panel : {"Agreement", "NicknamePanel", "ErrorPanel", "Loading"}) {
            SCOPED_TRACE(panel);
            const engine::Object* root = world.FindByPath(std::string("MenuCanvas/") + panel);
            ASSERT_NE(root, nullptr);
            // Guards against a panel without children, which would pass without having compared
            // anything.
            int checked = 0;
            // Hidden ones too: the nickname's error line comes up later over the same backdrop.
            for (const engine::Transform* child : root->GetTransform().Children()) {
                const engine::ui::Rect r = engine::ui::CanvasRectOf(child->GetObject());
                const engine::ui::Rect both = r.Intersect(behind);
                // The area is zero as soon as either side of the overlap is, so a widget that
                // merely touches the title's edge passes.
                EXPECT_EQ(both.width * both.height, 0.0f)
                    << child->GetObject().Name() << " at y " << r.y << ".." << r.y + r.height
                    << ", the title at y " << behind.y << ".." << behind.y + behind.height;
                ++checked;
            }
            EXPECT_GT(checked, 0);
        }
    }
}

TEST_F(MenuWorld, LobbyCreationAndSinglePlayerLabelsAreTranslated) {
    // With the lobby, since most of the paths below belong to its panels.
    engine::World& world = Open(engine::SystemLanguage::Russian, KESTRUNE_SOURCE_DIR "/content", true);
    world.StepFrames(2);
    struct Case {
        const char* path;
        const char* text;
    };
    const Case cases[] = {
        {"MenuCanvas/LobbyPanel/Title", "ЛОББИ"},
        {"MenuCanvas/LobbyPanel/CreateButton/Text", "Создать комнату"},
        {"MenuCanvas/LobbyPanel/AllTab/Text", "Все комнаты"},
        {"MenuCanvas/LobbyPanel/CreateRoomWindow/Box/Title", "СОЗДАНИЕ КОМНАТЫ"},
        {"MenuCanvas/LobbyPanel/CreateRoomWindow/Box/PvpToggle/Label", "Бои"},
        {"MenuCanvas/LobbyPanel/CreateRoomWindow/Box/SavedMapsButton/Text", "Сохранённые карты"},
        {"MenuCanvas/SinglePlayerPanel/Title", "ОДИНОЧНАЯ ИГРА"},
        {"MenuCanvas/SinglePlayerPanel/PlayButton/Text", "Играть"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(TextAt(c.path), c.text);
    }
    // Every label the panels mark for translation has its key in the file.
    const auto labels = game::ui_kit::TranslatedLabels(*world.FindByPath("MenuCanvas"));
    // An empty list would let the loop below pass without checking a label.
    ASSERT_FALSE(labels.empty());
    for (const auto& [key, label] : labels) {
        ASSERT_TRUE(label);
        EXPECT_NE(label->GetText(), "Localized text not found") << key;
    }
}

TEST_F(MenuWorld, TranslationsWithAMissingFileOrKey) {
    const auto folder = m_root / "content";
    std::filesystem::create_directories(folder);
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the world opens. It holds a single key on purpose, which leaves the other labels without a
    // translation.
    std::ofstream(folder / "ru_RU.json") << R"({"items": [{"key": "menu.lobby", "value": "Лобби"}]})";
    // Readable JSON of the wrong shape: items is a number where a list is expected.
    std::ofstream(folder / "broken.json") << R"({"items": 5})";

    engine::World& world = Open(engine::SystemLanguage::Russian, folder.string());
    world.StepFrames(2);
    EXPECT_EQ(TextAt("MenuCanvas/MainMenu/Lobby/Text"), "Лобби");
    // A key that is not in the file gives the fixed marker text; the label does not keep its old
    // text.
    EXPECT_EQ(TextAt("MenuCanvas/MainMenu/Shop/Text"), "Localized text not found");

    auto* manager = game::LocalizationManager::instance(world);
    ASSERT_NE(manager, nullptr);
    struct Case {
        const char* file;
        std::size_t entries;
        const char* error;
    };
    // The last name leads back to the very file of the first case, yet is answered like a missing
    // one: a name that climbs out of the folder is not followed.
    const Case cases[] = {
        {"ru_RU.json", 1, nullptr},
        {"missing.json", 0, "Cannot find file!"},
        {"broken.json", 0, "not a translation document"},
        {"../content/ru_RU.json", 0, "Cannot find file!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Emptied for each case, so an error found below was logged by this load and not by an
        // earlier one.
        m_capture->Clear();
        // Lowered by hand so that the check below proves that the load raised it again. It has to
        // do so after a failure as well, or whoever waits for the translations would wait forever.
        manager->isReady = false;
        manager->LoadLocalizedText(c.file);
        EXPECT_TRUE(manager->GetIsReady());
        // The first case leaves one entry and the second expects none, so a failed load also drops
        // what was there before.
        EXPECT_EQ(manager->localizedText.size(), c.entries);
        if (c.error) {
            EXPECT_TRUE(m_capture->Contains(engine::LogLevel::Error, c.error));
        }
    }
    // The key was known to the first file, but the last load failed and left the table empty.
    EXPECT_EQ(manager->GetLocalizedValue("menu.lobby"), "Localized text not found");

    // With no file at all every label reads as missing.
    engine::World& bare = Open(engine::SystemLanguage::Russian, (m_root / "nowhere").string());
    bare.StepFrames(2);
    EXPECT_TRUE(m_capture->Contains(engine::LogLevel::Error, "Cannot find file!"));
    EXPECT_EQ(TextAt("MenuCanvas/MainMenu/Lobby/Text"), "Localized text not found");
}

TEST(SpeedHackWatch, ReportsAFastGameClockAndNotANormalOne) {
    struct Case {
        const char* name;
        double realPerFrame;  // seconds the monotonic clock moves while a 1/60 s frame is stepped
        bool detected;
    };
    const Case cases[] = {
        {"normal", 1.0 / 60.0, false},
        {"slow frames", 1.0 / 30.0, false},
        {"game clock twice as fast", 1.0 / 120.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double now = 100.0;
        engine::WorldSettings ws;
        ws.logToConsole = false;
        ws.dataDirectory = FreshDirectory("speed");
        // The watch's real time is this variable, captured by reference: the test moves it by
        // hand, independently of the 1/60 s passed to each step.
        ws.monotonicClock = [&now] { return now; };
        {
            // Lives in an inner block so that it is closed before its directory is deleted below.
            engine::World world(ws);
            int reports = 0;
            auto& watch =
                world.CreateObject("Watch").AddComponent<game::SpeedHackWatch>([&reports] { ++reports; });
            // Ten seconds of real time, whatever the game clock does.
            const int frames = static_cast<int>(10.0 / c.realPerFrame);
            for (int i = 0; i < frames; ++i) {
                now += c.realPerFrame;
                world.Step(1.0f / 60.0f);
            }
            EXPECT_EQ(watch.Detected(), c.detected);
            // The clock stays fast for the whole run, yet the callback has to fire a single time.
            EXPECT_EQ(reports, c.detected ? 1 : 0);
            // The time scale slows the game on purpose and is not a hack.
            if (!c.detected) {
                // Game time now runs three times as fast by the game's own setting, while the real
                // clock and the frame length stay as they were.
                world.GetTime().SetTimeScale(3.0f);
                for (int i = 0; i < frames; ++i) {
                    now += c.realPerFrame;
                    world.Step(1.0f / 60.0f);
                }
                EXPECT_FALSE(watch.Detected());
            }
        }
        std::error_code ec;
        std::filesystem::remove_all(ws.dataDirectory, ec);
    }
}

TEST(DeviceIdentity, CreatedOncePerProfile) {
    const auto root = FreshDirectory("device");
    std::string first;
    std::string other;
    // The repeated "one" is a second start on the same profile: the world of the first pass is
    // closed at the end of the loop body, so the id has to come from what was saved.
    for (const char* profile : {"one", "one", "two"}) {
        engine::WorldSettings ws;
        ws.logToConsole = false;
        ws.dataDirectory = root;
        ws.profile = profile;
        ws.seed = 1;  // equal seeds must not give equal identities
        engine::World world(ws);
        const std::string id = game::DeviceIdentity(world);
        EXPECT_EQ(id.size(), 32u);
        // Asking again within one world gives the same id and does not make a new one.
        EXPECT_EQ(game::DeviceIdentity(world), id);
        if (std::string(profile) == "one") {
            // The first pass stores the id; the second one is compared with it.
            if (first.empty()) {
                first = id;
            }
            EXPECT_EQ(id, first);
        } else {
            other = id;
        }
    }
    // The profiles share a directory and a seed, so the difference has to come from elsewhere.
    EXPECT_NE(first, other);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

}  // namespace

namespace {

TEST(Client, FirstSignInValuesStayAndLaterInstancesRemoveThemselves) {
    const auto root = FreshDirectory("client");
    {
        engine::WorldSettings ws;
        ws.logToConsole = false;
        ws.dataDirectory = root;
        engine::World world(ws);
        game::Client& client = game::EnsureClient(world);
        client.SetAuthData("A1", "ticket-1", std::string("http://avatar/1"));
        // The second call is ignored as a whole: its missing avatar does not clear the first one's
        // address either.
        client.SetAuthData("B2", "ticket-2", std::nullopt);
        EXPECT_EQ(client.AccountID, "A1");
        EXPECT_EQ(client.SessionTicket, "ticket-1");
        EXPECT_EQ(client.AvatarURL.value_or(""), "http://avatar/1");

        // A second client object, as arises when a scene that creates one is loaded again. One
        // step is enough for it to remove itself.
        engine::Object& second = world.CreateObject("Client");
        second.AddComponent<game::Client>();
        world.Step(1.0f / 60.0f);
        EXPECT_EQ(world.FindObjectsOfType<game::Client>(true).size(), 1u);
        // The surviving instance has to be the first, since that is the one holding the sign-in
        // values. Being persistent keeps it across scene loads.
        EXPECT_EQ(game::Client::Instance(world), &client);
        EXPECT_TRUE(client.GetObject().IsPersistent());
    }
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

}  // namespace

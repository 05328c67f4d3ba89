// startup_script_test.cpp -- the shipped start-up scripts, run against a game world wired like the program:
// built-in backend and room server, the composition root, the menu scene.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "apps/kestrune/embedded_services.h"
#include "apps/kestrune/game_setup.h"
#include "engine/core/world.h"
#include "engine/script/script_runner.h"

namespace {

class StartupScripts : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        m_root = std::filesystem::temp_directory_path() / ("kestrune-scripts-" + std::to_string(rd()));
        kestrune::EmbeddedServicesSettings settings;
        settings.dataDirectory = m_root / "server";
        ASSERT_EQ(m_services.Start(settings), "");
    }
    void TearDown() override {
        m_services.Stop();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    /// Runs a script from content/startup on a fresh world of `profile`; the failure text, empty when passed.
    std::string Run(const std::string& script, const std::string& profile) {
        engine::WorldSettings ws;
        ws.profile = profile;
        ws.dataDirectory = m_root / "data";
        ws.logToConsole = false;
        ws.language = engine::SystemLanguage::English;
        engine::World world(ws);
        kestrune::GameOptions options;
        options.accountsUrl = m_services.AccountsUrl();
        options.serverHost = m_services.RoomHost();
        options.serverPort = m_services.RoomPort();
        options.contentDirectory = KESTRUNE_SOURCE_DIR "/content";
        kestrune::SetupGame(world, options);
        world.Scenes().LoadScene(0);

        engine::ScriptRunner runner;
        runner.SetOutput([](const std::string&) {});
        const auto errors =
            runner.LoadFile(std::filesystem::path(KESTRUNE_SOURCE_DIR) / "content/startup" / script);
        if (!errors.empty()) {
            return errors.front().ToString();
        }
        // The backend answers in real time: pace the frames a little so the script's frame-time waits cover
        // it.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!runner.Finished() && std::chrono::steady_clock::now() < end) {
            runner.Step(world);
            world.Step(1.0f / 60.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!runner.Finished()) {
            return "script did not finish";
        }
        return runner.ExitCode() == 0 ? std::string() : runner.Failure();
    }

    std::filesystem::path m_root;
    kestrune::EmbeddedServices m_services;
};

TEST_F(StartupScripts, FirstStartThenStraightToTheMenu) {
    EXPECT_EQ(Run("first_start.script", "scripted"), "");
    EXPECT_EQ(Run("second_start.script", "scripted"), "");
    // The second script really checks something: on a profile that never signed in it fails.
    EXPECT_NE(Run("second_start.script", "never-signed-in"), "");
}

}  // namespace

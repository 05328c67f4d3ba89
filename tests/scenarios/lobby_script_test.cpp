// lobby_script_test.cpp -- the lobby scripts run by two game worlds wired like the program (composition
// root, built-in account backend and room server, the real menu scene): a password room on map 2, refused
// with a wrong password, joined with the right one, and left by the Leave button back to the lobby.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "apps/kestrune/embedded_services.h"
#include "apps/kestrune/game_setup.h"
#include "engine/core/world.h"
#include "engine/script/script_runner.h"
#include "net/client/network_client.h"

namespace {

class LobbyScripts : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        m_root = std::filesystem::temp_directory_path() / ("kestrune-lobby-scripts-" + std::to_string(rd()));
        kestrune::EmbeddedServicesSettings settings;
        settings.dataDirectory = m_root / "server";
        ASSERT_EQ(m_services.Start(settings), "");
    }
    void TearDown() override {
        m_worlds.clear();
        m_services.Stop();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }

    engine::World& NewWorld(const std::string& profile) {
        engine::WorldSettings ws;
        ws.profile = profile;
        ws.dataDirectory = m_root / "data";
        ws.logToConsole = false;
        ws.language = engine::SystemLanguage::English;
        auto world = std::make_unique<engine::World>(ws);
        kestrune::GameOptions options;
        options.accountsUrl = m_services.AccountsUrl();
        options.serverHost = m_services.RoomHost();
        options.serverPort = m_services.RoomPort();
        options.contentDirectory = KESTRUNE_SOURCE_DIR "/content";
        kestrune::SetupGame(*world, options);
        world->Scenes().LoadScene(0);
        m_worlds.push_back(std::move(world));
        return *m_worlds.back();
    }

    /// Runs the script on `world` while every world steps; the failure text, empty when it passed.
    std::string Run(engine::World& world, const std::string& script) {
        engine::ScriptRunner runner;
        runner.SetOutput([](const std::string&) {});
        const auto errors = runner.LoadFile(std::filesystem::path(KESTRUNE_SOURCE_DIR) /
                                            "tests/scenarios/lobby_scripts" / script);
        if (!errors.empty()) {
            return errors.front().ToString();
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!runner.Finished() && std::chrono::steady_clock::now() < end) {
            runner.Step(world);
            StepAll();
        }
        if (!runner.Finished()) {
            return script + " did not finish";
        }
        return runner.ExitCode() == 0 ? std::string() : runner.Failure();
    }

    void StepAll() {
        for (auto& w : m_worlds) {
            w->Step(1.0f / 60.0f);
        }
        // The services answer in real time: pace the frames a little.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    std::filesystem::path m_root;
    kestrune::EmbeddedServices m_services;
    std::vector<std::unique_ptr<engine::World>> m_worlds;
};

TEST_F(LobbyScripts, PasswordRoomOnMapTwoRefusedThenJoinedThenLeftBackToTheLobby) {
    engine::World& host = NewWorld("alice");
    ASSERT_EQ(Run(host, "host_password_room.script"), "");
    EXPECT_EQ(host.Scenes().ActiveSceneIndex(), 2);

    engine::World& guest = NewWorld("bob");
    ASSERT_EQ(Run(guest, "join_password_room.script"), "");
    EXPECT_EQ(guest.Scenes().ActiveSceneIndex(), 2);
    EXPECT_EQ(host.Scenes().ActiveSceneIndex(), 2);
    net::NetworkClient& network = net::GetNetwork(guest);
    EXPECT_FALSE(network.IsMasterClient());

    ASSERT_EQ(Run(guest, "leave_room.script"), "");
    EXPECT_EQ(guest.Scenes().ActiveSceneIndex(), 0);
    EXPECT_TRUE(network.IsConnected());
    ASSERT_EQ(Run(guest, "back_to_lobby.script"), "");
    EXPECT_TRUE(network.InLobby());
    ASSERT_EQ(Run(guest, "create_taken_room.script"), "");
    EXPECT_TRUE(network.InLobby());
}

}  // namespace

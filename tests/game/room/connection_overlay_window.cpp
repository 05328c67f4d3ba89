// connection_overlay_window.cpp -- the room's connection overlay drawn in a real window over a map: dimmed
// scene, "Reconnecting...", then the cause of an ended connection. KESTRUNE_SHOT_DIR keeps the screenshots.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "engine/platform/application.h"
#include "game/room/game_engine.h"
#include "net/client/network_client.h"
#include "tests/support/game_world.h"
#include "tests/support/window_world.h"

namespace game {
namespace {

namespace fs = std::filesystem;

TEST(ConnectionOverlayWindow, ReconnectingAndTheCauseAreDrawnOverTheMap) {
    engine::test::WindowWorld window("connection_overlay");
    engine::World& world = *window.world;
    engine::Application& app = *window.app;
    std::string error;
    if (!app.Open(&error)) {
        GTEST_SKIP() << "No GL window here: " << error;
    }
    kestrune::SetupGame(world, kestrune::testing::TestGameOptions());
    net::NetworkClient& net = net::GetNetwork(world);
    net.SetNickname("shots");
    net.SetOfflineMode(true);
    ASSERT_TRUE(net.CreateRoom("solo"));
    for (int i = 0; i < 30 && !net.InRoom(); ++i) {
        ASSERT_TRUE(app.RunFrame());
    }
    ASSERT_TRUE(world.Scenes().LoadScene(1));
    for (int frame = 0; frame < 10; ++frame) {
        ASSERT_TRUE(app.RunFrame());
    }
    GameEngine* engine = FindGameEngine(world);
    ASSERT_NE(engine, nullptr);
    engine::Object* overlay = engine->connectionOverlay.Get();
    ASSERT_NE(overlay, nullptr);
    EXPECT_FALSE(overlay->ActiveSelf());

    const char* keep = std::getenv("KESTRUNE_SHOT_DIR");
    const fs::path dir = keep != nullptr ? fs::path(keep) : world.ProfileDirectory();
    fs::create_directories(dir);
    // As the network client calls them when the link drops and when the server ends the connection.
    engine->OnConnectionLost(net::DisconnectReason::Timeout);
    ASSERT_TRUE(app.RunFrame());
    EXPECT_TRUE(overlay->ActiveSelf());
    ASSERT_TRUE(app.SaveScreenshot((dir / "room-reconnecting.png").string()));
    engine->OnConnectionResumed();
    ASSERT_TRUE(app.RunFrame());
    EXPECT_FALSE(overlay->ActiveSelf());
    engine->OnDisconnected(net::DisconnectReason::ServerShutdown);
    ASSERT_TRUE(app.RunFrame());
    EXPECT_TRUE(overlay->ActiveSelf());
    ASSERT_TRUE(app.SaveScreenshot((dir / "room-server-shut-down.png").string()));
}

}  // namespace
}  // namespace game

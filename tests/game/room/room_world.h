// room_world.h -- a client world in an offline room on a real map scene: the room server runs in the
// world's own process, so ownership, RPCs and callbacks go the way they go online.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/world.h"
#include "game/room/game_engine.h"
#include "game/room/log_text_manager.h"
#include "game/startup/startup_settings.h"
#include "net/client/network_client.h"
#include "tests/engine/core/test_world.h"
#include "tests/support/game_world.h"
#include "tests/support/step_until.h"

namespace game::test {

constexpr float Frame = 1.0f / 60.0f;

/// A world set up by the game's setup; nothing loaded.
inline std::unique_ptr<engine::World> MakeMapWorld(
    const std::string& profile, engine::SystemLanguage language = engine::SystemLanguage::English) {
    engine::WorldSettings settings = engine::test::TestSettings(profile);
    settings.language = language;
    auto world = std::make_unique<engine::World>(settings);
    kestrune::SetupGame(*world, kestrune::testing::TestGameOptions());
    net::GetNetwork(*world).SetNickname(profile);
    return world;
}

/// In an offline room on map 1 with the local character spawned.
inline std::unique_ptr<engine::World> MakeRoomWorld(
    const std::string& profile, int map = 1,
    engine::SystemLanguage language = engine::SystemLanguage::English) {
    auto world = MakeMapWorld(profile, language);
    net::NetworkClient& net = net::GetNetwork(*world);
    net.SetOfflineMode(true);
    EXPECT_TRUE(net.CreateRoom("solo"));
    EXPECT_TRUE(net::testing::StepUntil([&] { world->Step(Frame); }, [&] { return net.InRoom(); }, 100));
    EXPECT_TRUE(world->Scenes().LoadScene(map));
    world->StepFrames(3, Frame);
    return world;
}

inline GameEngine& EngineOf(engine::World& world) {
    GameEngine* engine = FindGameEngine(world);
    EXPECT_NE(engine, nullptr);
    return *engine;
}

inline LogTextManager& LogOf(engine::World& world) {
    return *EngineOf(world).logManager.Get();
}

}  // namespace game::test

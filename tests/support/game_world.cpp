// game_world.cpp -- test worlds set up the way the app sets up its one.
#include "tests/support/game_world.h"

#include "tests/engine/core/test_world.h"
#include "tests/support/client_world.h"

namespace kestrune::testing {

GameOptions TestGameOptions() {
    GameOptions options;
    options.contentDirectory = KESTRUNE_SOURCE_DIR "/content";
    return options;
}

std::unique_ptr<engine::World> MakeGameWorld(const std::string& profile,
                                             std::optional<engine::WorldSettings> settings,
                                             const GameOptions& options) {
    auto world = net::testing::MakeClientWorld(profile, std::move(settings));
    SetupGame(*world, options);
    return world;
}

}  // namespace kestrune::testing

namespace net::testing {

void GameWorlds::BuildContent(engine::World& world) {
    kestrune::SetupGame(world, kestrune::testing::TestGameOptions());
}

}  // namespace net::testing

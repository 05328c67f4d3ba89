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
    // The game is set up for the test server; UseServer later adds the token (or the offline host).
    kestrune::GameOptions options = kestrune::testing::TestGameOptions();
    options.serverHost = "127.0.0.1";
    options.serverPort = m_host.Port();
    if (m_host.Network() != nullptr) {
        options.transportFactory = [this] { return m_host.NewTransport(); };
    }
    kestrune::SetupGame(world, options);
}

}  // namespace net::testing

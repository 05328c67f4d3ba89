// game_world.h -- client worlds built by the game's own setup (kestrune::SetupGame), the one the app runs:
// the same scenes and templates registered in the same order, with a test's world settings and server.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "apps/kestrune/game_setup.h"
#include "engine/core/world.h"
#include "tests/support/test_worlds.h"

namespace kestrune::testing {

/// The app's options as a test gives them: the data files of the source tree, no account backend (clients
/// sign in to a test server with its tokens, or play offline).
GameOptions TestGameOptions();

/// A headless world on a throw-away profile (or settings), set up by SetupGame with options.
std::unique_ptr<engine::World> MakeGameWorld(const std::string& profile,
                                             std::optional<engine::WorldSettings> settings = std::nullopt,
                                             const GameOptions& options = TestGameOptions());

}  // namespace kestrune::testing

namespace net::testing {

/// TestWorlds whose client worlds are the game's, set up by SetupGame instead of the test content.
class GameWorlds : public TestWorlds {
protected:
    void BuildContent(engine::World& world) override;
};

}  // namespace net::testing

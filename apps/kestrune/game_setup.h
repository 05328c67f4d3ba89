// game_setup.h -- the composition root: scenes, templates and services of one game world.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace engine {
class World;
}

namespace net {
class Transport;
}

namespace kestrune {

/// What the game is set up with. The app fills the first part; tests also use the rest, and otherwise get
/// the very setup the app runs. A test picks its world's clock, fixed frame, data folder and window when it
/// makes the world (engine::WorldSettings, engine::ApplicationSettings), before calling SetupGame.
struct GameOptions {
    /// The account backend, e.g. "http://127.0.0.1:27080". Empty: none (tests whose clients sign in to a
    /// test server with tokens of their own).
    std::string accountsUrl;
    std::string serverHost = "127.0.0.1";
    std::uint16_t serverPort = 27015;
    /// Tests: makes the link to the room server instead of ENet to serverHost:serverPort (the in-memory
    /// transport of a test server).
    std::function<std::unique_ptr<net::Transport>()> transportFactory;
    /// Folder with the game's data files (translation file, catalogues).
    std::string contentDirectory;
    /// This build's number for the update check.
    int version = 1;
};

/// Splits "HOST:PORT"; false when the port is missing or not 1..65535.
bool ParseHostPort(const std::string& text, std::string& host, std::uint16_t& port);

/// Registers everything the game has, in the one order it has: the menu scene, the lobby, the room's map
/// scenes (character, vehicles, item catalogue) and the economy; points the network client at the server.
void SetupGame(engine::World& world, const GameOptions& options);

}  // namespace kestrune

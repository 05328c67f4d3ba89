// game_setup.h -- the composition root: scenes, templates and services of one game world.
#pragma once

#include <cstdint>
#include <string>

namespace engine {
class World;
}

namespace kestrune {

struct GameOptions {
    /// The account backend, e.g. "http://127.0.0.1:27080".
    std::string accountsUrl;
    std::string serverHost = "127.0.0.1";
    std::uint16_t serverPort = 27015;
    /// Folder with the game's data files (translation file, catalogues).
    std::string contentDirectory;
    /// This build's number for the update check.
    int version = 1;
};

/// Splits "HOST:PORT"; false when the port is missing or not 1..65535.
bool ParseHostPort(const std::string& text, std::string& host, std::uint16_t& port);

void SetupGame(engine::World& world, const GameOptions& options);

}  // namespace kestrune

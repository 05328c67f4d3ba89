// game_setup.cpp -- registers the game's scenes and services on a world.
#include "apps/kestrune/game_setup.h"

#include <charconv>

#include "engine/core/world.h"
#include "game/economy/economy_setup.h"
#include "game/lobby/lobby_setup.h"
#include "game/scenes/room_scene.h"
#include "game/startup/accounts_service.h"
#include "game/startup/menu_scene.h"
#include "game/startup/protected_store.h"
#include "game/startup/startup_settings.h"
#include "net/client/network_client.h"

namespace kestrune {

// Splits an address string into host and port, and prepares a world by filling its startup and
// network settings before the menu and lobby are registered. The split is at the last colon, so
// "::1:80" gives host "::1" and port 80, and the outputs are written only on success.
bool ParseHostPort(const std::string& text, std::string& host, std::uint16_t& port) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
        return false;
    }
    unsigned value = 0;
    const char* begin = text.data() + colon + 1;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(begin, end, value);
    // The wider unsigned lets 70000 be caught here instead of wrapping in 16 bits; ptr != end
    // rejects trailing text such as "80x".
    if (ec != std::errc() || ptr != end || value == 0 || value > 65535) {
        return false;
    }
    host = text.substr(0, colon);
    port = static_cast<std::uint16_t>(value);
    return true;
}

void SetupGame(engine::World& world, const GameOptions& options) {
    auto& startup = game::GetStartupSettings(world);
    startup.version = options.version;
    if (!options.contentDirectory.empty()) {
        startup.dataFolder = options.contentDirectory;
    }
    game::GetProtectedPrefs(world);
    if (!options.accountsUrl.empty()) {
        game::InstallAccounts(world, options.accountsUrl);
    }
    auto& network = net::GetNetwork(world).Settings();
    network.host = options.serverHost;
    network.port = options.serverPort;
    network.appId = startup.multiplayerAppId;
    if (options.transportFactory) {
        network.transportFactory = options.transportFactory;
    }
    game::RegisterMenuScene(world);
    game::RegisterLobby(world);
    // The room before the economy: the vehicles' templates go in before the catalogue the shop installs,
    // which would otherwise give the vehicle items plain bodies (the registry keeps the first).
    game::RegisterMapScenes(world);
    game::RegisterEconomy(world);  // after the lobby: it wires the lobby's advert requests
}

}  // namespace kestrune

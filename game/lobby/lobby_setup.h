// lobby_setup.h -- what the game's composition root calls: panels and templates of this subsystem.
#pragma once

namespace engine {
class World;
}

namespace game {

/// Adds "LobbyPanel" and "SinglePlayerPanel" to the menu canvas (through the menu panel list), registers the
/// row and cell templates. The map scenes it loads are the composition root's to register.
void RegisterLobby(engine::World& world);

}  // namespace game

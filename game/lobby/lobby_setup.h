// lobby_setup.h -- what the game's composition root calls: panels, templates and map scenes of this
// subsystem.
#pragma once

namespace engine {
class World;
}

namespace game {

/// Adds "LobbyPanel" and "SinglePlayerPanel" to the menu canvas (through the menu panel list), registers the
/// row and cell templates, and registers the map scenes at build indices 1..N.
void RegisterLobby(engine::World& world);

}  // namespace game

// building_controls.h -- the room scene's building: the items manager, its placement and remove-mode
// controls, and the inventory panel, wired to the room's log, rights and characters.
#pragma once

namespace engine {
class World;
}

namespace game {

class ItemsManager;

/// Builds the items manager (scene view ItemsManager::ViewId) and its controls on the room canvas. Needs
/// the room interface built first.
ItemsManager& BuildBuildingControls(engine::World& world);

}  // namespace game

// room_scene.h -- the room's map scenes: each map of the built-in catalogue with the room's spawn points,
// wind, camera rig, and the room, vehicle and building controls; the templates and policies a room needs.
#pragma once

#include "game/maps/map_content.h"

namespace engine {
class World;
}

namespace game {

/// Registers the room (character, room policies), the vehicles, the item catalogue and the building
/// policies, then every map of the built-in catalogue as the scene at its id's build index.
void RegisterMapScenes(engine::World& world);

/// Builds one map's room scene into the world (what the registered scene builder runs).
void BuildMapScene(engine::World& world, const MapDesc& map);

}  // namespace game

// map_dressing.h -- the procedural scenery of a map scene: trees, rocks, buildings and a ring of distant
// hills, so players can tell the maps apart and judge distances.
#pragma once

#include "game/maps/map_content.h"

namespace engine {
class World;
}

namespace game {

/// How much of each kind of scenery a map gets.
struct DressingStyle {
    int trees = 40;
    int rocks = 20;
    int buildings = 4;
    engine::Color foliage{0.20f, 0.50f, 0.22f, 1.0f};
    engine::Color stone{0.52f, 0.50f, 0.47f, 1.0f};
    engine::Color hills{0.42f, 0.52f, 0.58f, 1.0f};
};

DressingStyle DressingStyleOf(const MapDesc& map);

/// Builds the scenery under a root "Scenery". Placement depends only on the map, so every client of a room
/// sees (and collides with) the same scene; nothing lands in water, in a spawn area or on a block.
void BuildDressing(engine::World& world, const MapDesc& map);

}  // namespace game

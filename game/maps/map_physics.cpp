// map_physics.cpp -- terrain and block colliders.
#include "game/maps/map_physics.h"

#include <algorithm>
#include <memory>

#include "engine/core/world.h"
#include "engine/physics/collider.h"

namespace game {

// Gives scene objects their collision shapes. Terrain heights are rescaled to fractions of their
// own range and put on a child object that restores the offset, while boxes just take a size. An
// empty height list adds nothing.
void AddTerrainCollider(engine::Object& object, int resolution, engine::Vec2 extent,
                        const std::vector<float>& heights) {
    if (heights.empty()) {
        return;
    }
    const auto [lowest, highest] = std::minmax_element(heights.begin(), heights.end());
    const float low = *lowest;
    // Level ground has a range of 0, and the minimum of 0.01 prevents a division by zero below.
    const float range = std::max(*highest - low, 0.01f);
    // The physics grid holds 0..1 samples scaled by size.y, so its object sits at the lowest height.
    auto data = std::make_shared<engine::TerrainData>();
    data->resolution = resolution;
    data->size = {extent.x, range, extent.y};
    data->heights.reserve(heights.size());
    for (const float h : heights) {
        // With heights from -3 to 7, a point at 2 m is stored as 0.5, and the child object sits at
        // -3.
        data->heights.push_back((h - low) / range);
    }
    engine::Object& collider = object.GetWorld().CreateObject("TerrainCollider", &object.GetTransform());
    collider.GetTransform().SetLocalPosition({0.0f, low, 0.0f});
    collider.AddComponent<engine::TerrainCollider>().SetData(std::move(data));
}

void AddBoxCollider(engine::Object& object, engine::Vec3 size) {
    object.AddComponent<engine::BoxCollider>().SetSize(size);
}

}  // namespace game

// map_physics.h -- the colliders of a map scene, kept apart from the render headers they do not need.
#pragma once

#include <vector>

#include "engine/core/object.h"
#include "engine/math/math.h"

namespace game {

/// A static terrain collider on object: resolution x resolution heights (metres, row by row along z)
/// covering extent (x, z) from the object's origin.
void AddTerrainCollider(engine::Object& object, int resolution, engine::Vec2 extent,
                        const std::vector<float>& heights);
void AddBoxCollider(engine::Object& object, engine::Vec3 size);

}  // namespace game

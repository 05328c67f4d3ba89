// spawn_point.h -- spawn points and green zones placed in map scenes, and the per-world registry of them
// that the room's game controller reads.
#pragma once

#include <vector>

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/math/math.h"

namespace game {

/// An axis-aligned no-build box around a spawn point, in world coordinates.
class GreenZone : public engine::Component {
public:
    struct Box {
        engine::Vec3 min{0.0f};
        engine::Vec3 max{0.0f};
        bool Intersects(const Box& o) const {
            return min.x <= o.max.x && max.x >= o.min.x && min.y <= o.max.y && max.y >= o.min.y &&
                   min.z <= o.max.z && max.z >= o.min.z;
        }
    };
    Box bounds;
};

/// Registers itself when its object is created and unregisters when it is destroyed.
class SpawnPoint : public engine::Component {
public:
    /// Radius of the spawn area in metres.
    float SpawnSpace = 3.0f;
    float SpawnRadius() const { return SpawnSpace; }

protected:
    void OnCreate() override;
    void OnDestroy() override;
};

/// The loaded map's spawn points (registration order) and green zones; class-wide state per world.
struct SpawnRegistry {
    std::vector<engine::Ref<SpawnPoint>> spawnPoint;
    std::vector<engine::Ref<GreenZone>> greenZone;
};

SpawnRegistry& GetSpawnRegistry(engine::World& world);
/// Appends the point, and its object's green zone if it has one.
void RegisterSpawnPoint(SpawnPoint& point);
/// Removes the point and empties the green-zone list entirely (every zone, not only the point's own).
void UnRegisterSpawnPoint(SpawnPoint& point);

}  // namespace game

// spawn_point.cpp -- the spawn point registry.
#include "game/room/spawn_point.h"

#include <algorithm>

#include "engine/core/world.h"

namespace game {

SpawnRegistry& GetSpawnRegistry(engine::World& world) {
    return world.ClassState<SpawnRegistry>();
}

void RegisterSpawnPoint(SpawnPoint& point) {
    SpawnRegistry& registry = GetSpawnRegistry(point.GetWorld());
    registry.spawnPoint.emplace_back(point);
    // Registration runs from OnCreate, so the zone is listed only if the object already has its
    // GreenZone at that moment.
    if (GreenZone* zone = point.GetComponent<GreenZone>()) {
        registry.greenZone.emplace_back(zone);
    }
}

void UnRegisterSpawnPoint(SpawnPoint& point) {
    SpawnRegistry& registry = GetSpawnRegistry(point.GetWorld());
    const engine::Ref<SpawnPoint> ref(point);
    // Also drops references whose spawn point is already gone, so the list sheds stale entries on
    // each removal; the remaining points keep their order.
    std::erase_if(registry.spawnPoint, [&](const engine::Ref<SpawnPoint>& p) { return p == ref || !p; });
    registry.greenZone.clear();
}

void SpawnPoint::OnCreate() {
    RegisterSpawnPoint(*this);
}

void SpawnPoint::OnDestroy() {
    UnRegisterSpawnPoint(*this);
}

}  // namespace game

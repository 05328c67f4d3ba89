// physics_world.h -- one physics simulation per engine world: stepping, layers, ignored pairs and queries.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/core/world.h"
#include "engine/physics/physics_types.h"

namespace engine {

namespace physics_detail {
struct Impl;
}

/// Created on first use by GetPhysics and registered as the world's service; steps in the PhysicsStep
/// phase with the fixed step, then raises trigger and collision events on the objects involved.
class PhysicsWorld {
public:
    explicit PhysicsWorld(World& world);
    ~PhysicsWorld();
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    World& GetWorld() const { return m_world; }

    Vec3 Gravity() const;
    void SetGravity(Vec3 gravity);
    /// The default for queries with QueryTriggerInteraction::UseGlobal; true unless changed.
    bool QueriesHitTriggers() const;
    void SetQueriesHitTriggers(bool hit);

    /// Colliders on layers a and b stop colliding (and stop raising events) while ignored.
    void IgnoreLayerCollision(int a, int b, bool ignore = true);
    bool GetIgnoreLayerCollision(int a, int b) const;
    /// The pair stops colliding while ignored; forgotten when either collider is destroyed.
    void IgnoreCollision(const Collider& a, const Collider& b, bool ignore = true);
    bool GetIgnoreCollision(const Collider& a, const Collider& b) const;

    /// Queries see the poses of the last physics step, plus colliders added since; layer, enabled and active
    /// changes count at once.
    std::optional<RaycastHit> Raycast(Vec3 origin, Vec3 direction, float maxDistance = math::Infinity,
                                      const QueryFilter& filter = {});
    /// Every hit along the ray, nearest first; at most one hit per collider.
    std::vector<RaycastHit> RaycastAll(Vec3 origin, Vec3 direction, float maxDistance = math::Infinity,
                                       const QueryFilter& filter = {});
    std::optional<RaycastHit> Linecast(Vec3 start, Vec3 end, const QueryFilter& filter = {});
    /// Sweeps a sphere; colliders the sphere overlaps at its start are not reported.
    std::optional<RaycastHit> SphereCast(Vec3 origin, float radius, Vec3 direction,
                                         float maxDistance = math::Infinity, const QueryFilter& filter = {});
    std::vector<RaycastHit> SphereCastAll(Vec3 origin, float radius, Vec3 direction,
                                          float maxDistance = math::Infinity, const QueryFilter& filter = {});
    /// Colliders touching or inside the volume, each once. Filter defaults to all layers.
    std::vector<Collider*> OverlapSphere(Vec3 center, float radius,
                                         const QueryFilter& filter = AllLayersFilter());
    /// halfExtents along the box's own axes, turned by rotation.
    std::vector<Collider*> OverlapBox(Vec3 center, Vec3 halfExtents, Quat rotation = math::Identity,
                                      const QueryFilter& filter = AllLayersFilter());
    bool CheckSphere(Vec3 center, float radius, const QueryFilter& filter = AllLayersFilter());
    bool CheckBox(Vec3 center, Vec3 halfExtents, Quat rotation = math::Identity,
                  const QueryFilter& filter = AllLayersFilter());

    static QueryFilter AllLayersFilter() {
        return QueryFilter{AllLayers, QueryTriggerInteraction::UseGlobal, nullptr, nullptr};
    }

    /// One simulation step of dt seconds; the world's hook calls it with the fixed step.
    void Simulate(float dt);

    physics_detail::Impl& Internal() { return *m_impl; }

private:
    World& m_world;
    std::unique_ptr<physics_detail::Impl> m_impl;
    World::HookId m_hook;
};

/// The world's physics, created on first use.
PhysicsWorld& GetPhysics(World& world);

}  // namespace engine

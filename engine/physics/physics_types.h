// physics_types.h -- plain types shared by the physics API: force modes, query options, hits and contacts.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/math/math.h"

namespace engine {

class Collider;
class Rigidbody;
class Transform;
class Object;

/// How AddForce and friends interpret their vector.
enum class ForceMode {
    Force,           // N, integrated over the step, mass-dependent
    Acceleration,    // m/s^2, integrated over the step, mass-independent
    Impulse,         // N*s, applied at once, mass-dependent
    VelocityChange,  // m/s, applied at once, mass-independent
};

/// Whether a query reports trigger volumes.
enum class QueryTriggerInteraction {
    UseGlobal,  // the world's QueriesHitTriggers setting
    Ignore,
    Collide,
};

/// Bit flags freezing a body's motion per axis (world axes for position, body axes for rotation).
enum RigidbodyConstraints : std::uint32_t {
    ConstraintsNone = 0,
    FreezePositionX = 1u << 1,
    FreezePositionY = 1u << 2,
    FreezePositionZ = 1u << 3,
    FreezeRotationX = 1u << 4,
    FreezeRotationY = 1u << 5,
    FreezeRotationZ = 1u << 6,
    FreezePosition = FreezePositionX | FreezePositionY | FreezePositionZ,
    FreezeRotation = FreezeRotationX | FreezeRotationY | FreezeRotationZ,
    FreezeAll = FreezePosition | FreezeRotation,
};

/// The layer that default queries skip ("Ignore Raycast").
constexpr int IgnoreRaycastLayer = 2;
constexpr std::uint32_t AllLayers = 0xFFFFFFFFu;
constexpr std::uint32_t DefaultRaycastLayers = ~(1u << IgnoreRaycastLayer);

/// Filtering of one query.
struct QueryFilter {
    std::uint32_t layerMask = DefaultRaycastLayers;
    QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal;
    /// Colliders attached to this body are skipped (a wheel or a character casting from inside itself).
    const Rigidbody* ignoreBody = nullptr;
    /// Colliders on this transform or anywhere below it are skipped (a shot that must not hit the shooter's
    /// own body, limbs or held items).
    const Transform* ignoreHierarchy = nullptr;
};

struct RaycastHit {
    Vec3 point{0.0f};
    /// Surface normal at the hit, facing the query's origin.
    Vec3 normal{0.0f};
    /// Distance along the cast from its origin (for sphere casts: how far the sphere's centre travelled).
    float distance = 0.0f;
    Collider* collider = nullptr;
    /// The body the collider is attached to; null for static colliders.
    Rigidbody* rigidbody = nullptr;
    Transform* transform = nullptr;
};

/// World-space axis-aligned box.
struct Bounds {
    Vec3 center{0.0f};
    Vec3 extents{0.0f};
    Vec3 Min() const { return center - extents; }
    Vec3 Max() const { return center + extents; }
    Vec3 Size() const { return extents * 2.0f; }
    bool Contains(Vec3 p) const;
    bool Intersects(const Bounds& other) const;
};

struct PhysicsMaterial {
    float friction = 0.6f;
    float restitution = 0.0f;
};

struct ContactPoint {
    Vec3 point{0.0f};
    /// Points from the other collider towards the receiving one.
    Vec3 normal{0.0f};
    /// Negative while penetrating.
    float separation = 0.0f;
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

/// What a component learns about a collision with another collider. Pointers are valid during the callback.
struct Collision {
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr;
    Transform* transform = nullptr;
    Object* object = nullptr;
    /// Velocity of the other side minus this side's, at the first contact.
    Vec3 relativeVelocity{0.0f};
    std::vector<ContactPoint> contacts;
};

}  // namespace engine

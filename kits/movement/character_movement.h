// character_movement.h -- physics movement of a capsule character: ground detection and the move step.
#pragma once

#include <cstdint>

#include "engine/core/component.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_types.h"
#include "engine/physics/rigidbody.h"

namespace kit::movement {

using engine::Vec3;

struct GroundHit {
    bool isOnGround = false;
    /// On ground whose slope is within the limit.
    bool isValidGround = false;
    Vec3 point{0.0f};
    Vec3 normal{0.0f, 1.0f, 0.0f};
    /// From the capsule's bottom down to the ground; negative when sunk in.
    float distance = 0.0f;
    engine::Collider* collider = nullptr;
};

/// Finds the ground under the capsule by a sphere cast down from its lower cap.
class GroundDetection : public engine::Component {
public:
    std::uint32_t groundMask = engine::DefaultRaycastLayers;
    /// Steepest walkable slope, degrees.
    float groundLimit = 60.0f;
    /// How far below the capsule ground still counts as under it, m.
    float castDistance = 0.5f;
    /// Ground closer than this counts as touching, m.
    float skinWidth = 0.05f;

    /// Casts and stores the result; true when the capsule stands on valid ground.
    bool DetectGround();
    bool IsOnGround() const { return m_hit.isOnGround; }
    bool IsValidGround() const { return m_hit.isValidGround; }
    const GroundHit& Hit() const { return m_hit; }

private:
    GroundHit m_hit;
};

/// Moves its object's rigid body (rotation frozen, own gravity) towards a desired velocity. Needs a
/// CapsuleCollider, a Rigidbody and a GroundDetection on the same object.
class CharacterMovement : public engine::Component {
public:
    float maxLateralSpeed = 10.0f;
    float maxRiseSpeed = 20.0f;
    float maxFallSpeed = 20.0f;
    /// Share of the acceleration available in the air.
    float airControl = 0.2f;

    bool IsGrounded() const { return m_grounded; }
    bool WasGrounded() const { return m_wasGrounded; }
    Vec3 Velocity() const;
    void SetVelocity(Vec3 v);
    /// Speed along the character's forward axis, m/s.
    float ForwardSpeed() const;
    const GroundHit& Ground() const;

    /// One physics step: accelerate towards desiredVelocity (ground or air friction), stick to the ground
    /// or fall.
    void Move(Vec3 desiredVelocity, float maxDesiredSpeed, float acceleration, float deceleration,
              float friction, float brakingFriction, bool onlyLateral = true);
    /// Adds a vertical velocity change and leaves the ground for a moment.
    void ApplyVerticalImpulse(float impulse);
    /// Ignores the ground for this long (jumps, launches).
    void DisableGrounding(float seconds = 0.1f);

    engine::Rigidbody& Body() const { return *m_body; }

protected:
    void OnCreate() override;

private:
    engine::Rigidbody* m_body = nullptr;
    GroundDetection* m_ground = nullptr;
    bool m_grounded = false;
    bool m_wasGrounded = false;
    float m_groundingDisabledFor = 0.0f;
};

}  // namespace kit::movement

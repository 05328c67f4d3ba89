// character_movement.cpp -- ground detection by sphere cast and the velocity-level move step.
#include "kits/movement/character_movement.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "engine/physics/physics_world.h"

namespace kit::movement {

using namespace engine;

namespace {
// Finds the ground under a capsule and sets the velocity of its rigid body once per physics step.
// Move() has GroundDetection refresh its stored GroundHit, decides from it whether the character
// is grounded, and blends the lateral velocity towards the desired one. It then either follows the
// ground or applies gravity, and writes a single velocity back to the body. ApplyVerticalImpulse()
// and DisableGrounding() act between steps through m_groundingDisabledFor, which holds off
// grounding in the following steps.
constexpr float CastLift = 0.1f;  // start the cast a little inside the capsule, so touching ground is found
}

bool GroundDetection::DetectGround() {
    // Cleared first, so a miss or an early return leaves no ground from the previous step.
    m_hit = GroundHit{};
    auto* capsule = GetComponent<CapsuleCollider>();
    auto* body = GetComponent<Rigidbody>();
    if (!capsule) {
        return false;
    }
    const Transform& t = GetTransform();
    const Vec3 up = t.Up();
    const float radius = capsule->Radius();
    // Centre of the lower cap: for height 1.8, radius 0.3 and centre 0.9 it lies 0.3 above the
    // feet.
    const Vec3 bottomCentre = t.TransformPoint(capsule->Center()) - up * (capsule->Height() * 0.5f - radius);
    // Narrower than the capsule, so a wall touching its side is not taken for ground.
    const float probe = radius * 0.9f;
    const Vec3 start = bottomCentre + up * CastLift;
    QueryFilter filter{groundMask, QueryTriggerInteraction::Ignore, body};
    auto hit = GetPhysics(GetWorld()).SphereCast(start, probe, -up, CastLift + castDistance + radius, filter);
    if (!hit) {
        return false;
    }
    m_hit.point = hit->point;
    m_hit.normal = hit->normal;
    m_hit.collider = hit->collider;
    // Takes the lift and the narrower probe out again. With radius 0.3 on flat ground just
    // touched, the sphere travels 0.13: 0.13 + 0.27 - 0.3 - 0.1 = 0.
    m_hit.distance = hit->distance + probe - radius - CastLift;
    m_hit.isOnGround = m_hit.distance <= skinWidth;
    m_hit.isValidGround = m_hit.isOnGround && math::Angle(hit->normal, up) <= groundLimit;
    return m_hit.isValidGround;
}

void CharacterMovement::OnCreate() {
    m_body = GetComponent<Rigidbody>();
    m_ground = GetComponent<GroundDetection>();
    if (m_body) {
        // The move step owns gravity and turning.
        m_body->SetFreezeRotation(true);
        m_body->SetUseGravity(false);
        // Drag would eat into the velocity that Move() sets.
        m_body->SetDrag(0.0f);
        m_body->SetAngularDrag(0.0f);
    }
}

Vec3 CharacterMovement::Velocity() const {
    return m_body ? m_body->Velocity() : Vec3{0.0f};
}

void CharacterMovement::SetVelocity(Vec3 v) {
    if (m_body) {
        m_body->SetVelocity(v);
    }
}

float CharacterMovement::ForwardSpeed() const {
    return glm::dot(Velocity(), GetTransform().Forward());
}

const GroundHit& CharacterMovement::Ground() const {
    // Static, so the returned reference stays valid when there is no GroundDetection.
    static const GroundHit none;
    return m_ground ? m_ground->Hit() : none;
}

void CharacterMovement::ApplyVerticalImpulse(float impulse) {
    Vec3 v = Velocity();
    v.y = std::min(v.y + impulse, maxRiseSpeed);
    SetVelocity(v);
    // Without this, a small impulse that leaves v.y at or below 0.5 would still count as grounded,
    // and the next step would replace it with the ground speed.
    DisableGrounding();
}

void CharacterMovement::DisableGrounding(float seconds) {
    // A shorter request never cuts a longer one short.
    m_groundingDisabledFor = std::max(m_groundingDisabledFor, seconds);
    m_grounded = false;
}

void CharacterMovement::Move(Vec3 desiredVelocity, float maxDesiredSpeed, float acceleration,
                             float deceleration, float friction, float brakingFriction, bool onlyLateral) {
    if (!m_body || !m_ground || m_body->IsKinematic()) {
        return;
    }
    const float dt = GetWorld().GetTime().DeltaTime();
    // The ground branch divides by dt.
    if (dt <= 0.0f) {
        return;
    }
    // Holds the state from before this step; after a jump it is already false, because
    // DisableGrounding() cleared m_grounded.
    m_wasGrounded = m_grounded;
    m_groundingDisabledFor = std::max(0.0f, m_groundingDisabledFor - dt);
    m_ground->DetectGround();
    const Vec3 up = math::Up;
    Vec3 v = m_body->Velocity();
    m_grounded = m_groundingDisabledFor <= 0.0f && m_ground->IsValidGround() && v.y <= 0.5f;

    Vec3 desired = onlyLateral ? math::ProjectOnPlane(desiredVelocity, up) : desiredVelocity;
    desired = math::ClampMagnitude(desired, std::min(maxDesiredSpeed, maxLateralSpeed));
    Vec3 lateral = math::ProjectOnPlane(v, up);
    float vertical = glm::dot(v, up);

    // Friction pulls the velocity towards the wanted one; acceleration (or deceleration without input)
    // closes the rest at a fixed rate. The air gets a share of both.
    const float control = m_grounded ? 1.0f : airControl;
    const float rate = glm::length(desired) > 0.0f ? acceleration : deceleration;
    const float frictionNow = glm::length(desired) > 0.0f ? friction : std::max(friction, brakingFriction);
    const Vec3 gap = desired - lateral;
    // The cap at 1 stops friction from overshooting. From rest towards 5 m/s on the ground, with
    // friction 8, acceleration 50 and dt 0.02, this closes 16% (0.8) and the next line adds 1.0,
    // giving 1.8 m/s.
    lateral += gap * std::min(1.0f, frictionNow * control * dt);
    lateral = math::MoveTowards(lateral, desired, rate * control * dt);

    if (m_grounded) {
        // Follow the ground plane and stay pressed onto it.
        const Vec3 n = m_ground->Hit().normal;
        const float speed = glm::length(lateral);
        Vec3 along = math::ProjectOnPlane(lateral, n);
        // Projection shortens the vector, so it is stretched back to keep the speed on slopes: 5
        // m/s on a 30 degree slope would otherwise drop to 4.33. A zero vector is left alone, as
        // it cannot be normalized.
        along = glm::length(along) > 0.0f ? math::Normalized(along) * speed : along;
        v = along;
        const float sink = m_ground->Hit().distance;
        // A gap is closed in one step: 0.03 m at dt 0.02 gives -1.5 m/s. When sunk in, the push
        // out is gentle, at most 0.5 m/s, which on flat ground still passes the v.y test for being
        // grounded.
        v.y += sink > 0.0f ? -sink / dt : std::min(-sink / dt, 1.0f) * 0.5f;
    } else {
        const Vec3 g = GetPhysics(GetWorld()).Gravity();
        // The body's own gravity is off, so falling speed builds up only here.
        vertical += glm::dot(g, up) * dt;
        vertical = std::clamp(vertical, -maxFallSpeed, maxRiseSpeed);
        v = lateral + up * vertical;
    }
    m_body->SetVelocity(v);
}

}  // namespace kit::movement

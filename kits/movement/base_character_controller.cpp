// base_character_controller.cpp -- the move step, jumping and turning of the base controller.
#include "kits/movement/base_character_controller.h"

#include <cmath>

#include "engine/core/world.h"
#include "engine/physics/physics_world.h"

namespace kit::movement {

using namespace engine;

// Turns a move direction, a speed and a jump flag into calls on the object's CharacterMovement,
// and turns the transform to face that direction. The setters only store values: Move() reads them
// on physics steps, while OnFrame() runs input, rotation and animation in that order. If no
// CharacterMovement is found on creation, Move() does nothing, but turning still works.
void BaseCharacterController::OnCreate() {
    m_movement = GetComponent<CharacterMovement>();
}

void BaseCharacterController::OnFrame() {
    HandleInput();
    UpdateRotation();
    Animate();
}

void BaseCharacterController::SetMoveDirection(Vec3 direction) {
    // Shorter vectors stay as they are, so a half-tilted stick gives half speed: 0.5 x 5 = 2.5
    // m/s.
    m_moveDirection = math::ClampMagnitude(direction, 1.0f);
}

Vec3 BaseCharacterController::CalcDesiredVelocity() {
    return m_moveDirection * m_speed;
}

void BaseCharacterController::Move() {
    if (!m_movement) {
        return;
    }
    const Vec3 desired = CalcDesiredVelocity();
    m_movement->Move(desired, m_speed, acceleration, deceleration,
                     m_movement->IsGrounded() ? groundFriction : airFriction, groundFriction);
    const double now = GetWorld().GetTime().TimeSinceStart();
    // Tested after the move step, so IsGrounded() is this step's answer. A jump flag left set
    // jumps again on landing once the cooldown is over.
    if (m_jump && m_movement->IsGrounded() && now - m_lastJumpTime >= jumpCooldown) {
        // Rise speed for the jump height under the world's gravity: v = sqrt(2 g h).
        const float g = std::abs(GetPhysics(GetWorld()).Gravity().y);
        // Clearing the vertical speed first makes the jump height independent of the motion along
        // the ground. With g = 9.81 and a height of 1 m the rise starts at about 4.43 m/s.
        Vec3 v = m_movement->Velocity();
        v.y = 0.0f;
        m_movement->SetVelocity(v);
        m_movement->ApplyVerticalImpulse(std::sqrt(2.0f * g * baseJumpHeight));
        m_lastJumpTime = now;
    }
}

void BaseCharacterController::UpdateRotation() {
    RotateTowardsMoveDirection(true);
}

void BaseCharacterController::RotateTowards(Vec3 direction, bool onlyLateral) {
    if (onlyLateral) {
        direction = math::ProjectOnPlane(direction, math::Up);
    }
    // A zero or purely vertical direction has no heading, so the character keeps facing as it was.
    if (glm::length(direction) < 1e-4f) {
        return;
    }
    Transform& t = GetTransform();
    const Quat target = math::LookRotation(direction, math::Up);
    const float dt = GetWorld().GetTime().DeltaTime();
    t.SetRotation(math::RotateTowards(t.Rotation(), target, angularSpeed * dt));
}

void BaseCharacterController::RotateTowardsMoveDirection(bool onlyLateral) {
    RotateTowards(m_moveDirection, onlyLateral);
}

}  // namespace kit::movement

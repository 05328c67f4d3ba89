// base_character_controller.h -- input-driven movement and turning of a character on CharacterMovement.
#pragma once

#include "engine/core/component.h"
#include "kits/movement/character_movement.h"

namespace kit::movement {

/// The controller game characters derive from. Every physics step runs the move step; every frame handles
/// input, rotation and animation. Derived controllers override the virtual steps.
class BaseCharacterController : public engine::Component {
public:
    // Tuning: walk 2.5 and run 5 m/s are reached within a few steps; jumps rise baseJumpHeight metres.
    float acceleration = 50.0f;
    float deceleration = 20.0f;
    float groundFriction = 8.0f;
    float airFriction = 0.0f;
    /// Degrees per second of turning.
    float angularSpeed = 720.0f;
    float baseJumpHeight = 1.0f;
    /// Seconds after a jump before the next one may start.
    float jumpCooldown = 0.2f;

    Vec3 MoveDirection() const { return m_moveDirection; }
    /// Stored clamped to length 1.
    void SetMoveDirection(Vec3 direction);
    bool Jump() const { return m_jump; }
    void SetJump(bool jump) { m_jump = jump; }
    /// Target speed, m/s.
    float Speed() const { return m_speed; }
    void SetSpeed(float speed) { m_speed = speed > 0.0f ? speed : 0.0f; }
    CharacterMovement& Movement() const { return *m_movement; }

    /// Move direction times speed.
    virtual Vec3 CalcDesiredVelocity();
    /// The move step: accelerate towards the desired velocity, then handle the jump.
    virtual void Move();
    virtual void UpdateRotation();
    virtual void HandleInput() {}
    virtual void Animate() {}

    /// Turns towards direction at angularSpeed; with onlyLateral only about the vertical axis.
    void RotateTowards(Vec3 direction, bool onlyLateral = true);
    void RotateTowardsMoveDirection(bool onlyLateral = true);

protected:
    void OnCreate() override;
    void OnPhysicsStep() override { Move(); }
    void OnFrame() override;

private:
    CharacterMovement* m_movement = nullptr;
    Vec3 m_moveDirection{0.0f};
    bool m_jump = false;
    float m_speed = 5.0f;
    double m_lastJumpTime = -1e9;
};

/// Adds the capsule (radius, height, standing on the object's origin), body, ground detection, movement and
/// a controller of type T to an object; returns the controller.
template <class T = BaseCharacterController>
T& AddCharacter(engine::Object& object, float radius = 0.3f, float height = 1.8f, float mass = 80.0f) {
    auto& capsule = object.AddComponent<engine::CapsuleCollider>();
    capsule.SetRadius(radius);
    capsule.SetHeight(height);
    capsule.SetCenter(Vec3{0.0f, height * 0.5f, 0.0f});
    capsule.SetMaterial(engine::PhysicsMaterial{0.0f, 0.0f});
    auto& body = object.AddComponent<engine::Rigidbody>();
    body.SetMass(mass);
    object.AddComponent<GroundDetection>();
    object.AddComponent<CharacterMovement>();
    return object.AddComponent<T>();
}

}  // namespace kit::movement

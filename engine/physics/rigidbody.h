// rigidbody.h -- a simulated body: mass, drag, gravity, kinematic mode, forces and torques.
#pragma once

#include <cstdint>
#include <optional>

#include "engine/core/component.h"
#include "engine/physics/physics_types.h"

namespace engine {

namespace physics_detail {
struct BodyState;
struct Access;
}  // namespace physics_detail

/// Moves its object by physics. The colliders on the object and its children form the body's shape.
/// Poses are written back to the transform after every physics step; moving the transform by code
/// teleports the body.
class Rigidbody : public Component {
public:
    ~Rigidbody() override;

    /// kg; at least 1e-7.
    float Mass() const { return m_mass; }
    void SetMass(float mass);
    /// Each step the velocity is scaled by 1 / (1 + drag * step).
    float Drag() const { return m_drag; }
    void SetDrag(float drag);
    float AngularDrag() const { return m_angularDrag; }
    void SetAngularDrag(float drag);
    bool UseGravity() const { return m_useGravity; }
    void SetUseGravity(bool use);
    /// A kinematic body is moved only by MovePosition/MoveRotation or its transform, and pushes dynamic ones.
    bool IsKinematic() const { return m_kinematic; }
    void SetIsKinematic(bool kinematic);
    std::uint32_t Constraints() const { return m_constraints; }
    void SetConstraints(std::uint32_t constraints);
    /// Shorthand for the three rotation constraints.
    void SetFreezeRotation(bool freeze);

    /// Local-space centre of mass. Setting it keeps the current inertia tensor.
    Vec3 CenterOfMass() const;
    void SetCenterOfMass(Vec3 local);
    /// Back to the centre computed from the colliders.
    void ResetCenterOfMass();
    Vec3 WorldCenterOfMass() const;
    /// Diagonal inertia tensor in the body's axes, kg*m^2.
    Vec3 InertiaTensor() const;
    void SetInertiaTensor(Vec3 inertia);

    /// World-space linear velocity, m/s.
    Vec3 Velocity() const;
    void SetVelocity(Vec3 v);
    /// World-space angular velocity, radians per second.
    Vec3 AngularVelocity() const;
    void SetAngularVelocity(Vec3 w);
    /// Velocity of a world point moving with the body.
    Vec3 GetPointVelocity(Vec3 worldPoint) const;
    /// Inverse of the mass a push along a world direction at a world point meets (rotation included).
    float InverseMassAt(Vec3 worldPoint, Vec3 direction) const;

    void AddForce(Vec3 force, ForceMode mode = ForceMode::Force);
    void AddRelativeForce(Vec3 force, ForceMode mode = ForceMode::Force);
    void AddTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    void AddRelativeTorque(Vec3 torque, ForceMode mode = ForceMode::Force);
    void AddForceAtPosition(Vec3 force, Vec3 worldPosition, ForceMode mode = ForceMode::Force);

    /// Body pose (the transform's pose after the last step).
    Vec3 Position() const;
    Quat Rotation() const;
    /// Kinematic bodies: reach this pose by the end of the next step, pushing what lies in the way.
    /// Dynamic bodies: teleport.
    void MovePosition(Vec3 position);
    void MoveRotation(Quat rotation);

    bool IsSleeping() const;
    void WakeUp();
    void Sleep();

protected:
    void OnEnable() final;
    void OnDisable() final;

private:
    friend struct physics_detail::Access;
    physics_detail::BodyState* Body() const;

    float m_mass = 1.0f;
    float m_drag = 0.0f;
    float m_angularDrag = 0.05f;
    bool m_useGravity = true;
    bool m_kinematic = false;
    std::uint32_t m_constraints = ConstraintsNone;
    std::optional<Vec3> m_centerOfMass;
    std::optional<Vec3> m_inertia;
    physics_detail::BodyState* m_state = nullptr;  // owned by the physics world while enabled
};

}  // namespace engine

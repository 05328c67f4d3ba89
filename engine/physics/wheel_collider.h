// wheel_collider.h -- a ray-cast wheel with spring suspension, tyre friction, motor and brake torque.
#pragma once

#include "engine/physics/collider.h"

namespace engine {

/// Suspension spring: force = spring * (distance past the target) + damper * compression speed.
struct JointSpring {
    float spring = 35000.0f;  // N/m
    float damper = 4500.0f;   // N*s/m
    /// Rest point along the suspension travel: 0 fully extended, 1 fully compressed.
    float targetPosition = 0.5f;
};

/// Tyre grip against slip: rises to the extremum, falls to the asymptote, stays there. The result times the
/// stiffness is the friction coefficient applied to the wheel's load.
struct WheelFrictionCurve {
    float extremumSlip = 0.4f;
    float extremumValue = 1.0f;
    float asymptoteSlip = 0.8f;
    float asymptoteValue = 0.5f;
    float stiffness = 1.0f;

    float Evaluate(float slip) const;
    static WheelFrictionCurve Forward() { return {}; }
    static WheelFrictionCurve Sideways() { return {0.2f, 1.0f, 0.5f, 0.75f, 1.0f}; }
};

struct WheelHit {
    Vec3 point{0.0f};
    Vec3 normal{0.0f};
    Vec3 forwardDir{0.0f};
    Vec3 sidewaysDir{0.0f};
    /// Suspension force, N.
    float force = 0.0f;
    /// (wheel surface speed - ground speed) / ground speed along the tyre; positive when spinning.
    float forwardSlip = 0.0f;
    /// Sideways slip angle, radians; positive when sliding to the wheel's right.
    float sidewaysSlip = 0.0f;
    Collider* collider = nullptr;
};

/// Casts a ray along its object's down axis from Center, up to SuspensionDistance + Radius long. Needs a
/// dynamic Rigidbody on its object or a parent; it adds its forces to that body every physics step.
/// The wheel never collides as a shape.
class WheelCollider : public Collider {
public:
    Vec3 Center() const { return m_center; }
    void SetCenter(Vec3 c) { m_center = c; }
    float Radius() const { return m_radius; }
    void SetRadius(float r) { m_radius = r > 0.01f ? r : 0.01f; }
    /// Travel of the suspension, m.
    float SuspensionDistance() const { return m_suspensionDistance; }
    void SetSuspensionDistance(float d) { m_suspensionDistance = d > 0.0f ? d : 0.0f; }
    const JointSpring& SuspensionSpring() const { return m_spring; }
    void SetSuspensionSpring(JointSpring s) { m_spring = s; }
    /// Height above the contact at which tyre forces act; raising it towards the centre of mass reduces roll.
    float ForceAppPointDistance() const { return m_forceAppPointDistance; }
    void SetForceAppPointDistance(float d) { m_forceAppPointDistance = d; }
    /// kg; the wheel's inertia is that of a disc, 0.5 * mass * radius^2.
    float WheelMass() const { return m_mass; }
    void SetWheelMass(float m) { m_mass = m > 0.01f ? m : 0.01f; }
    /// Rolling resistance of the free wheel, N*m per rad/s.
    float WheelDampingRate() const { return m_dampingRate; }
    void SetWheelDampingRate(float r) { m_dampingRate = r; }
    const WheelFrictionCurve& ForwardFriction() const { return m_forwardFriction; }
    void SetForwardFriction(WheelFrictionCurve c) { m_forwardFriction = c; }
    const WheelFrictionCurve& SidewaysFriction() const { return m_sidewaysFriction; }
    void SetSidewaysFriction(WheelFrictionCurve c) { m_sidewaysFriction = c; }

    /// N*m; positive drives forward.
    float MotorTorque() const { return m_motorTorque; }
    void SetMotorTorque(float t) { m_motorTorque = t; }
    /// N*m, at least 0.
    float BrakeTorque() const { return m_brakeTorque; }
    void SetBrakeTorque(float t) { m_brakeTorque = t > 0.0f ? t : 0.0f; }
    /// Degrees about the wheel's up axis; positive turns right.
    float SteerAngle() const { return m_steerAngle; }
    void SetSteerAngle(float degrees) { m_steerAngle = degrees; }

    /// Revolutions per minute; positive rolling forward.
    float Rpm() const;
    bool IsGrounded() const { return m_grounded; }
    /// False and hit untouched while in the air.
    bool GetGroundHit(WheelHit& hit) const;
    /// World pose of the wheel: suspension travel, steering and spin included.
    void GetWorldPose(Vec3& position, Quat& rotation) const;
    /// Current compression from full extension, m (0 while in the air).
    float Compression() const { return m_grounded ? m_suspensionDistance - m_extension : 0.0f; }

    /// Called by the physics world once a step before the simulation; not for game code.
    void CastGround();
    /// Whether the brake holds the wheel still this step.
    bool WillLock(float dt) const;
    void ApplyForces(float dt, int groundedWheelsOnBody, int lockedWheelsOnBody);

private:
    Vec3 m_center{0.0f};
    float m_radius = 0.5f;
    float m_suspensionDistance = 0.3f;
    JointSpring m_spring;
    float m_forceAppPointDistance = 0.0f;
    float m_mass = 20.0f;
    float m_dampingRate = 0.25f;
    WheelFrictionCurve m_forwardFriction = WheelFrictionCurve::Forward();
    WheelFrictionCurve m_sidewaysFriction = WheelFrictionCurve::Sideways();
    float m_motorTorque = 0.0f;
    float m_brakeTorque = 0.0f;
    float m_steerAngle = 0.0f;

    // Simulation state.
    bool m_grounded = false;
    float m_extension = 0.0f;     // distance from Center down to the wheel centre
    float m_angularVelocity = 0;  // rad/s
    float m_spinAngle = 0.0f;     // degrees
    float m_lastBrakeTorque = 0.0f;
    WheelHit m_hit;
};

}  // namespace engine

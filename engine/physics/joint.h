// joint.h -- constraints that link a body to another body (or to the world): hinge, cone-twist and fixed.
#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/physics/physics_types.h"

namespace engine {

class Rigidbody;

namespace physics_detail {
struct JointState;
struct Access;
}  // namespace physics_detail

/// Sits on an object with a Rigidbody and links it to connectedBody (none: to the world). The anchor and the
/// axes are in this object's local space; the connected side takes the same point and axes as they lie when
/// the joint is first built, so the pose at that moment is the joint's rest pose. Bodies linked by a joint
/// do not collide with each other unless enableCollision is set. The link breaks when either body goes away.
class Joint : public Component {
public:
    ~Joint() override;

    Rigidbody* ConnectedBody() const;
    void SetConnectedBody(Rigidbody* body);
    Vec3 Anchor() const { return m_anchor; }
    void SetAnchor(Vec3 localAnchor);
    /// Main axis: the hinge's turning axis, the cone-twist's twist axis. Normalised; zero falls back to +x.
    Vec3 Axis() const { return m_axis; }
    void SetAxis(Vec3 localAxis);
    bool EnableCollision() const { return m_enableCollision; }
    void SetEnableCollision(bool enable);

    /// True while the constraint is in the simulation (both bodies present).
    bool IsLinked() const;

protected:
    void OnEnable() final;
    void OnDisable() final;
    void MarkDirty();

private:
    friend struct physics_detail::Access;

    Ref<Rigidbody> m_connected;
    Vec3 m_anchor{0.0f};
    Vec3 m_axis{1.0f, 0.0f, 0.0f};
    bool m_enableCollision = false;
    physics_detail::JointState* m_state = nullptr;  // owned by the physics world while enabled
};

/// Turns about the axis only; with limits, within [lower, upper] degrees of the rest pose.
class HingeJoint : public Joint {
public:
    bool UseLimits() const { return m_useLimits; }
    float LowerLimit() const { return m_lower; }
    float UpperLimit() const { return m_upper; }
    /// Degrees; swapped when given in the wrong order, non-finite values leave the limits as they were.
    void SetLimits(float lowerDegrees, float upperDegrees);
    void SetUseLimits(bool use);
    /// Current angle about the axis from the rest pose, degrees (0 before the joint is linked).
    float Angle() const;

private:
    bool m_useLimits = false;
    float m_lower = 0.0f;
    float m_upper = 0.0f;
};

/// A ball joint whose main axis swings within a cone and twists within a range, all in degrees.
class ConeTwistJoint : public Joint {
public:
    float SwingLimit1() const { return m_swing1; }
    float SwingLimit2() const { return m_swing2; }
    float TwistLimit() const { return m_twist; }
    /// Half-angles in degrees, each clamped to [0, 180]; non-finite values are ignored.
    void SetLimits(float swing1Degrees, float swing2Degrees, float twistDegrees);

private:
    float m_swing1 = 45.0f;
    float m_swing2 = 45.0f;
    float m_twist = 20.0f;
};

/// Holds the two bodies in their rest pose relative to each other.
class FixedJoint : public Joint {};

}  // namespace engine

// wheel_collider.cpp -- wheel suspension and tyre forces, solved per physics step against the body's mass.
#include "engine/physics/wheel_collider.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/physics_internal.h"

namespace engine {

using namespace physics_detail;

// Models each wheel as a downward ray, a spring and a spinning disc, and turns them into forces on
// the car's body. In a step CastGround must run first, as it sets the contact and extension that
// ApplyForces reads. ApplyForces then updates the spin, finds the spring load, limits the tyre
// forces by the friction curves and pushes both the car and the ground body. WillLock predicts
// which wheels the brake will stop, the same test ApplyForces makes, and the counts of grounded
// and locked wheels let several wheels split one body's mass.
float WheelFrictionCurve::Evaluate(float slip) const {
    const float s = std::abs(slip);
    // Without a rising part the curve is flat, which also avoids dividing by zero below.
    if (extremumSlip <= 0.0f) {
        return asymptoteValue;
    }
    if (s < extremumSlip) {
        // Rises with slope 2 * value / slip at zero and flattens at the extremum.
        const float u = s / extremumSlip;
        // With extremumSlip 0.4 and value 1, a slip of 0.2 gives u = 0.5 and a result of 0.75.
        return extremumValue * u * (2.0f - u);
    }
    if (s < asymptoteSlip && asymptoteSlip > extremumSlip) {
        const float u = (s - extremumSlip) / (asymptoteSlip - extremumSlip);
        // Smoothstep has zero slope at both ends, so the curve joins the peak and the flat tail
        // without a kink.
        const float smooth = u * u * (3.0f - 2.0f * u);
        return extremumValue + (asymptoteValue - extremumValue) * smooth;
    }
    return asymptoteValue;
}

float WheelCollider::Rpm() const {
    // Radians per second to turns per minute: 10 rad/s is about 95.5.
    return m_angularVelocity * 60.0f / (2.0f * math::Pi);
}

bool WheelCollider::GetGroundHit(WheelHit& hit) const {
    if (!m_grounded) {
        return false;
    }
    hit = m_hit;
    return true;
}

void WheelCollider::GetWorldPose(Vec3& position, Quat& rotation) const {
    const Transform& t = GetTransform();
    // In the air the wheel hangs at full droop.
    const float extension = m_grounded ? m_extension : m_suspensionDistance;
    position = t.TransformPoint(m_center) - t.Up() * extension;
    // Applied right to left: spin about the axle, then steer, then the object's rotation. Swapping
    // the first two would tilt the axle as the wheel rolls.
    rotation =
        t.Rotation() * math::AngleAxis(m_steerAngle, math::Up) * math::AngleAxis(m_spinAngle, math::Right);
}

void WheelCollider::CastGround() {
    // Reset before any early return, so a contact from the previous step cannot linger.
    m_grounded = false;
    m_extension = m_suspensionDistance;
    ColliderState* cs = Access::State(*this);
    if (!cs || !cs->body || cs->body->rb->IsKinematic()) {
        return;
    }
    const Transform& t = GetTransform();
    const Vec3 up = t.Up();
    const Vec3 top = t.TransformPoint(m_center);
    QueryFilter filter{DefaultRaycastLayers, QueryTriggerInteraction::Ignore, cs->body->rb};
    // The ray starts at the fully compressed wheel centre and reaches the tyre's bottom at full
    // droop. With suspension 0.3 and radius 0.35 it is 0.65 long, and a hit at 0.5 leaves an
    // extension of 0.15.
    auto hit = GetPhysics(GetWorld()).Raycast(top, -up, m_suspensionDistance + m_radius, filter);
    if (!hit) {
        return;
    }
    m_grounded = true;
    m_extension = hit->distance - m_radius;  // may be negative when pressed past full compression
    m_hit.point = hit->point;
    m_hit.normal = hit->normal;
    m_hit.collider = hit->collider;
}

// Must keep the same spin update and threshold as ApplyForces, or the locked count will disagree
// with the wheels that lock there. For mass 20 and radius 0.5 the disc's inertia is 2.5; a brake
// torque of 500 over 0.02 s removes 4 rad/s, so a wheel at or below that stops.
bool WheelCollider::WillLock(float dt) const {
    const float inertia = 0.5f * m_mass * m_radius * m_radius;
    const float omega =
        m_angularVelocity + (m_motorTorque - m_dampingRate * m_angularVelocity) * dt / inertia;
    return m_brakeTorque > 0.0f && std::abs(omega) <= m_brakeTorque * dt / inertia;
}

void WheelCollider::ApplyForces(float dt, int groundedWheelsOnBody, int lockedWheelsOnBody) {
    const float inertia = 0.5f * m_mass * m_radius * m_radius;
    ColliderState* cs = Access::State(*this);
    BodyState* bs = cs ? cs->body : nullptr;
    if (!bs || bs->rb->IsKinematic() || dt <= 0.0f) {
        m_hit.force = 0.0f;
        return;
    }
    Rigidbody& rb = *bs->rb;
    btRigidBody& body = *bs->body;
    // A sleeping body stays asleep until the wheel is driven or its brake is eased.
    const bool released = m_brakeTorque < m_lastBrakeTorque;
    m_lastBrakeTorque = m_brakeTorque;
    if (!body.isActive()) {
        if (m_motorTorque == 0.0f && !released) {
            m_angularVelocity = 0.0f;
            m_extension = std::clamp(m_extension, 0.0f, m_suspensionDistance);
            return;
        }
        body.activate(true);
    }

    // The free wheel: motor, rolling resistance, brake (never reversing the spin).
    float omega = m_angularVelocity + (m_motorTorque - m_dampingRate * m_angularVelocity) * dt / inertia;
    const float brakeStep = m_brakeTorque * dt / inertia;
    const bool locked = m_brakeTorque > 0.0f && std::abs(omega) <= brakeStep;
    if (locked) {
        omega = 0.0f;
    } else if (m_brakeTorque > 0.0f) {
        omega -= std::copysign(brakeStep, omega);
    }

    if (!m_grounded) {
        m_angularVelocity = omega;
        m_spinAngle = math::Repeat(m_spinAngle + omega * dt * math::Rad2Deg, 360.0f);
        m_hit.force = 0.0f;
        return;
    }

    const Transform& t = GetTransform();
    const Vec3 up = t.Up();
    const Quat steer = math::AngleAxis(m_steerAngle, up);
    const Vec3 n = m_hit.normal;
    Vec3 fwd = steer * t.Forward();
    fwd = math::Normalized(fwd - n * glm::dot(fwd, n));
    const Vec3 side = math::Normalized(glm::cross(n, fwd));
    const Vec3 contact = m_hit.point;
    const Vec3 forcePoint = contact + up * m_forceAppPointDistance;

    Vec3 groundVelocity{0.0f};
    Rigidbody* groundBody = m_hit.collider ? m_hit.collider->AttachedRigidbody() : nullptr;
    if (groundBody) {
        groundVelocity = groundBody->GetPointVelocity(contact);
    }
    const Vec3 v = rb.GetPointVelocity(contact) - groundVelocity;

    // Suspension: zero force at the target point, the damper against compression speed, a stiff stop
    // beyond full compression.
    const float targetExtension =
        m_suspensionDistance * (1.0f - std::clamp(m_spring.targetPosition, 0.0f, 1.0f));
    float load = m_spring.spring * (targetExtension - m_extension) - m_spring.damper * glm::dot(v, up);
    if (m_extension < 0.0f) {
        load += -m_extension * m_spring.spring * 10.0f;
    }
    load = std::max(load, 0.0f);
    m_extension = std::clamp(m_extension, 0.0f, m_suspensionDistance);

    // Velocities at the end of this step without tyre forces (gravity would otherwise creep a parked car).
    // The spring pushes along the body's up: on a body that leans on its gear part of that runs along the
    // ground, and the tyre holds it too, or a parked vehicle creeps toward its lower end.
    const Vec3 g = rb.UseGravity() ? GetPhysics(GetWorld()).Gravity() : Vec3{0.0f};
    const float share = static_cast<float>(std::max(groundedWheelsOnBody, 1));
    const float invLong = std::max(rb.InverseMassAt(forcePoint, fwd), 1e-6f) * share;
    const float invLat = std::max(rb.InverseMassAt(forcePoint, side), 1e-6f) * share;
    const float vLong = glm::dot(v, fwd) + (glm::dot(g, fwd) + glm::dot(up, fwd) * load * invLong) * dt;
    const float vLat = glm::dot(v, side) + (glm::dot(g, side) + glm::dot(up, side) * load * invLat) * dt;

    // Sideways: cancel the sliding within the step while grip allows, else slide on the curve.
    const float slipAngle = std::atan2(vLat, std::max(std::abs(vLong), 0.5f));
    const float sideGrip = m_sidewaysFriction.stiffness * load;
    const float latDemand = -vLat / (invLat * dt);
    float latForce = latDemand;
    if (std::abs(latDemand) > m_sidewaysFriction.extremumValue * sideGrip) {
        const float slip = std::max(std::abs(slipAngle), m_sidewaysFriction.extremumSlip);
        latForce = std::copysign(m_sidewaysFriction.Evaluate(slip) * sideGrip, latDemand);
    }

    // Along the tyre: the force that makes the wheel roll without slipping, solved with the wheel's spin.
    const float fwdGrip = m_forwardFriction.stiffness * load;
    const float fwdPeak = m_forwardFriction.extremumValue * fwdGrip;
    float longForce;
    float slipRatio;
    if (locked) {
        // Free-rolling wheels hold nothing back: the locked ones share the whole body.
        const float lockedShare = static_cast<float>(std::max(lockedWheelsOnBody, 1));
        const float demand = -vLong / (invLong / share * lockedShare * dt);
        const float holdCap = (m_brakeTorque + std::abs(m_motorTorque)) / m_radius;
        slipRatio = vLong == 0.0f ? 0.0f : -1.0f;
        longForce = std::clamp(demand, -std::min(fwdPeak, holdCap), std::min(fwdPeak, holdCap));
        if (std::abs(demand) > fwdPeak) {
            longForce = std::copysign(m_forwardFriction.Evaluate(1.0f) * fwdGrip, demand);
        }
    } else {
        const float rollForce = (omega * m_radius - vLong) / (dt * (invLong + m_radius * m_radius / inertia));
        slipRatio = (omega * m_radius - vLong) / std::max(std::abs(vLong), 1.0f);
        longForce = rollForce;
        if (std::abs(rollForce) > fwdPeak) {
            const float slip = std::max(std::abs(slipRatio), m_forwardFriction.extremumSlip);
            longForce = std::copysign(m_forwardFriction.Evaluate(slip) * fwdGrip, rollForce);
        }
    }

    // Grip is shared between the two directions.
    const float sidePeak = std::max(m_sidewaysFriction.extremumValue * sideGrip, 1e-6f);
    const float e = (longForce / std::max(fwdPeak, 1e-6f)) * (longForce / std::max(fwdPeak, 1e-6f)) +
                    (latForce / sidePeak) * (latForce / sidePeak);
    if (e > 1.0f) {
        const float k = 1.0f / std::sqrt(e);
        longForce *= k;
        latForce *= k;
    }

    if (!locked) {
        omega -= longForce * m_radius * dt / inertia;
    }
    m_angularVelocity = omega;
    m_spinAngle = math::Repeat(m_spinAngle + omega * dt * math::Rad2Deg, 360.0f);

    const Vec3 force = up * load + fwd * longForce + side * latForce;
    body.applyForce(ToBt(force), ToBt(forcePoint) - body.getCenterOfMassPosition());
    if (groundBody && !groundBody->IsKinematic()) {
        groundBody->AddForceAtPosition(-force, contact);
    }

    m_hit.force = load;
    m_hit.forwardDir = fwd;
    m_hit.sidewaysDir = side;
    m_hit.forwardSlip = slipRatio;
    m_hit.sidewaysSlip = slipAngle;
}

}  // namespace engine

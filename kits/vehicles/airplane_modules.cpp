// airplane_modules.cpp -- the airplane's input, fuel tank, propeller, engine, aerodynamics, wheels and
// surfaces.
#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"
#include "kits/vehicles/airplane_controller.h"
#include "kits/vehicles/input_range.h"

namespace kit::vehicles {

using namespace engine;

// --- AirplaneInput ---

void AirplaneInput::SetThrottle(float t) {
    // A negative rate does two jobs: OnFrame lowers the engine setting with it, and HandleWheel
    // reads the brake it sets.
    m_throttle = Axis(t);
    // The brake is all or nothing: a throttle of -0.2 already gives the full brake of 1, although
    // it lowers the sticky throttle at only a fifth of the full rate.
    m_brake = m_throttle < 0.0f ? 1.0f : 0.0f;
}
void AirplaneInput::SetHorizontal(float roll) {
    m_roll = Axis(roll);
}
void AirplaneInput::SetVertical(float pitch) {
    m_pitch = Axis(pitch);
}
void AirplaneInput::SetTurn(float yaw) {
    m_yaw = Axis(yaw);
}
void AirplaneInput::SetFlaps(int flaps) {
    // The inner max keeps the upper bound from falling below 0, since std::clamp is undefined when
    // its bounds are reversed. A negative maxFlaps leaves 0 as the only setting.
    m_flaps = std::clamp(flaps, 0, std::max(maxFlaps, 0));
}
void AirplaneInput::SetStickyThrottle(float s) {
    m_stickyThrottle = math::Clamp01(Finite(s));
}

float AirplaneInput::FlapsNormalized() const {
    // Two of the default three notches give about 0.67, the share of flapLiftPower that LiftAt
    // adds and of maxAngle that a flap surface turns to.
    return math::InverseLerp(0.0f, static_cast<float>(maxFlaps), static_cast<float>(m_flaps));
}

void AirplaneInput::OnFrame() {
    if (m_controller && m_controller->isPilot) {
        const Input& in = GetInput(GetWorld());
        // The sign is flipped because a positive roll torque about the forward axis lifts the
        // right wing; a positive Horizontal must lower it.
        m_roll = Axis(-in.GetAxis("Horizontal"));
        m_pitch = Axis(in.GetAxis("Vertical"));
    }
    // This runs with or without a pilot, so a throttle set from elsewhere moves the engine setting
    // too. At throttle 1 and the default step size, idle to full takes 10 seconds; at throttle 0
    // the setting holds.
    m_stickyThrottle =
        math::Clamp01(m_stickyThrottle + m_throttle * throttleStepSize * GetWorld().GetTime().DeltaTime());
}

// --- AirplaneFuelTank ---

void AirplaneFuelTank::OnCreate() {
    m_currentFuel = static_cast<double>(fuelCapacity);
}

void AirplaneFuelTank::AddFuel(float amount) {
    // A negative amount drains the tank; the clamp keeps the level between empty and full either
    // way.
    m_currentFuel = std::clamp(m_currentFuel + static_cast<double>(Finite(amount)), 0.0,
                               static_cast<double>(std::max(fuelCapacity, 0.0f)));
}

void AirplaneFuelTank::Burn(float power, float dt) {
    // The 3600 turns the hourly rate into one per second. At full power a 0.02 s step burns about
    // 0.000034 of the default 26, so a full tank lasts about 4.3 hours.
    const double burnt =
        static_cast<double>(fuelBurnRate) * static_cast<double>(power) / 3600.0 * static_cast<double>(dt);
    m_currentFuel = std::clamp(m_currentFuel - burnt, 0.0, static_cast<double>(std::max(fuelCapacity, 0.0f)));
}

float AirplaneFuelTank::NormalizedFuel() const {
    return fuelCapacity > 0.0f ? static_cast<float>(m_currentFuel / static_cast<double>(fuelCapacity)) : 0.0f;
}

// --- AirplanePropeller ---

void AirplanePropeller::OnStart() {
    m_blurred = false;
    if (primaryPropeller) {
        primaryPropeller->SetActive(true);
    }
    if (blurredPropeller) {
        blurredPropeller->SetActive(false);
    }
}

void AirplanePropeller::HandlePropeller(float rpm, float dt) {
    // Revolutions per minute times 360/60 are degrees per second; minRotationRPM is added in that
    // same unit and also caps the turn of one call. At 2550 rpm and 0.02 s this is (15300 + 1100)
    // * 0.02 = 328 degrees.
    const float degrees = math::Clamp((rpm * 360.0f / 60.0f + minRotationRPM) * dt, 0.0f, minRotationRPM);
    GetTransform().Rotate(Vec3{0, 0, degrees});
    // The swap needs both objects; with one missing, the blades stay as OnStart left them and
    // IsBlurred stays false.
    if (primaryPropeller && blurredPropeller) {
        m_blurred = rpm > minBlurRPM;
        blurredPropeller->SetActive(m_blurred);
        primaryPropeller->SetActive(!m_blurred);
    }
}

// --- AirplaneEngine ---

void AirplaneEngine::SetRPM(float rpm) {
    // HandleEngine recomputes the revolutions from the throttle on its next step, so the lasting
    // effect of this call is the on/off state below.
    m_currentRPM = math::Clamp(Finite(rpm), 0.0f, std::max(maxRPM, 0.0f));
    // The negated comparison makes NaN count as off, just like zero and negative values.
    const bool off = !(rpm > 0.0f) || (fuelTank && fuelTank->IsEmpty());
    m_engineOff = off;
}

void AirplaneEngine::SetSound(bool on) {
    for (AudioSource* s : {idleSound, fullThrottleSound}) {
        if (!s) {
            continue;
        }
        s->SetEnabled(on);
        // A source that is already playing is left alone, so repeated calls do not restart its
        // clip.
        if (on && !s->IsPlaying()) {
            s->SetLoop(true);
            s->Play();
        }
    }
    if (fullThrottleSound && !on) {
        // Muted here, the full-throttle sound comes back silent until HandleEngine sets its volume
        // from the power.
        fullThrottleSound->SetVolume(0.0f);
    }
}

void AirplaneEngine::HandleEngine(Rigidbody& body, float stickyThrottle, float dt) {
    const float t = math::Clamp01(stickyThrottle);
    float p;
    if (!m_engineOff) {
        p = powerCurve.Evaluate(t);
        m_lastThrottleValue = p;
    } else {
        // While off, the stick is ignored and the last power falls in a straight line: from 1 at
        // the default 0.3 per second it reaches 0 after about 3.3 seconds.
        m_lastThrottleValue = math::Clamp01(m_lastThrottleValue - dt * shutoffSpeed);
        p = powerCurve.Evaluate(m_lastThrottleValue);
    }
    // A tuned curve may leave 0..1, but volume, revolutions, fuel burn and thrust below all rely
    // on that range.
    p = math::Clamp01(p);
    if (fullThrottleSound) {
        fullThrottleSound->SetVolume(p);
        fullThrottleSound->SetPitch(math::Lerp(1.0f, maxPitchShift, p));
    }
    m_currentRPM = p * maxRPM;
    if (propeller) {
        propeller->HandlePropeller(m_currentRPM, dt);
    }
    if (fuelTank) {
        fuelTank->Burn(p, dt);
        // The step that empties the tank still delivers its thrust; spooling down starts with the
        // next one. Nothing in this method switches the engine back on, so after refuelling SetRPM
        // has to be called.
        if (fuelTank->IsEmpty()) {
            m_engineOff = true;
        }
    }
    // Logs the first step and then each change of state, not every step.
    if (!m_logged || m_engineOff != m_loggedOff) {
        GetWorld().GetLog().Info("airplane engine {} at {:.0f} rpm", m_engineOff ? "off" : "on",
                                 m_currentRPM);
        m_logged = true;
        m_loggedOff = m_engineOff;
    }
    body.AddForce(GetTransform().Forward() * (p * maxForce));
}

// --- AirplaneAerodynamics ---

namespace {
/// Metres per second below which a body counts as resting (the physics world lets such a body sleep).
constexpr float RestSpeed = 0.1f;
}  // namespace

// Must run before UpdateAerodynamics, which does nothing without it. Both pointers are kept, so
// body and input must outlive their use here. The speed limit is worked out once (120 mph is about
// 53.6 m/s), so a later change of maxMPH needs another call; that call would record the drag in
// force at that moment as the starting value.
void AirplaneAerodynamics::InitAerodynamics(Rigidbody& body, AirplaneInput& input) {
    m_body = &body;
    m_input = &input;
    m_startDrag = body.Drag();
    m_startAngularDrag = body.AngularDrag();
    m_maxMetersPerSecond = maxMPH / MpsToMph;
}

float AirplaneAerodynamics::LiftAt(float mph, float flapsNormalized) const {
    // At 60 of 120 mph the default curve gives 0.5, so lift is 250, plus 100 with full flaps. The
    // flap share does not depend on speed.
    const float n = maxMPH > 0.0f ? math::Clamp(mph, 0.0f, maxMPH) / maxMPH : 0.0f;
    return liftCurve.Evaluate(n) * maxLiftPower + flapLiftPower * flapsNormalized;
}

void AirplaneAerodynamics::UpdateAerodynamics(float dt, bool onGear) {
    if (!m_body || !m_input) {
        return;
    }
    Rigidbody& body = *m_body;
    const Transform& t = GetTransform();
    const Vec3 forward = t.Forward();
    const Vec3 up = t.Up();
    const Vec3 right = t.Right();
    Vec3 velocity = body.Velocity();
    const float vLength = glm::length(velocity);

    // In the airplane's own axes z is the speed along the nose: sideslip does not count, and
    // moving backwards reads as 0.
    const Vec3 local = t.InverseTransformDirection(velocity);
    m_speed = math::Clamp(local.z, 0.0f, m_maxMetersPerSecond);
    m_mph = math::Clamp(m_speed * MpsToMph, 0.0f, maxMPH);
    m_normalizedMPH = maxMPH > 0.0f ? m_mph / maxMPH : 0.0f;

    // At rest (slower than a body may be and still fall asleep) there is no direction of travel, hence no
    // lift: the crumbs of force a creeping airplane would get keep it awake, and a parked one on a
    // hillside then slides about its braked wheels instead of settling.
    const bool resting = vLength < RestSpeed;
    const float along = resting ? 0.0f : glm::dot(velocity / vLength, forward);
    // This is a factor from 0 to 1, the squared cosine between travel and nose, not an angle: 1
    // straight ahead, 0.75 at 30 degrees off, 0 when moving sideways. It scales both the lift and
    // the alignment below.
    m_angleOfAttack = along * along;
    const float lift = LiftAt(m_mph, m_input->FlapsNormalized()) * m_angleOfAttack;
    body.AddForce(up * lift);

    // Drag counts flap notches, whereas lift uses the normalized setting, so a larger maxFlaps
    // allows more drag but not more lift.
    body.SetDrag(m_speed * dragFactor + m_startDrag + flapDragFactor * static_cast<float>(m_input->Flaps()));
    body.SetAngularDrag(m_startAngularDrag * m_speed);

    // With the default curve the stick and pedals have no effect at standstill and full effect at
    // top speed.
    const float cs = controlSurfaceEfficiency.Evaluate(m_normalizedMPH);
    m_pitchAngle = glm::degrees(std::asin(math::Clamp(std::abs(forward.y), 0.0f, 1.0f)));
    body.AddTorque(right * (m_input->Pitch() * pitchSpeed * cs));
    // Positive with the right wing down; read from the right axis so a 90-degree bank is well defined.
    m_rollAngle = glm::degrees(std::asin(math::Clamp(-right.y, -1.0f, 1.0f)));
    body.AddTorque(forward * (m_input->Roll() * rollSpeed * cs));
    // Positive yaw swings the nose to the left, hence the minus sign.
    body.AddTorque(up * (-m_input->Yaw() * yawSpeed * cs));
    // A banked airplane turns towards its low wing by itself. On its gear the lean is the ground's, not a
    // bank: turning it there would swivel a parked airplane on a hillside about its braked wheels.
    if (!onGear) {
        // A 45 degree bank gives half of rollSpeed as turning torque. Unlike the stick torques it
        // is not scaled by airspeed.
        const float bank = math::Clamp(m_rollAngle / 90.0f, -1.0f, 1.0f);
        body.AddTorque(up * (bank * rollSpeed));
    }

    // The airframe's limit: not even a dive takes it past its top speed.
    if (vLength > m_maxMetersPerSecond && m_maxMetersPerSecond > 0.0f) {
        // Scaling the whole vector keeps the direction of flight. It comes before the alignment,
        // which starts from this limited velocity and overwrites what is set here.
        velocity *= m_maxMetersPerSecond / vLength;
        body.SetVelocity(velocity);
    }
    if (vLength > 1.0f) {
        const Vec3 aligned =
            math::Lerp(velocity, forward * m_speed, m_speed * m_angleOfAttack * dt * rBodyLerpSpeed);
        body.SetVelocity(aligned);
        velocity = aligned;
        // LookRotation needs a direction that has length and is not parallel to up; 0.999 leaves
        // out the last 2.6 degrees or so.
        if (glm::length(velocity) > 1e-3f && std::abs(glm::dot(glm::normalize(velocity), up)) < 0.999f) {
            const Quat goal = math::LookRotation(glm::normalize(velocity), up);
            body.MoveRotation(math::Slerp(body.Rotation(), goal, dt * rBodyLerpSpeed));
        }
    }

    if (!resting) {
        ApplyGroundEffect(vLength);
    }
}

void AirplaneAerodynamics::ApplyGroundEffect(float speed) {
    if (!groundEffectEnabled || groundEffectDistance <= 0.0f) {
        return;
    }
    QueryFilter filter;
    // The ray starts inside the airplane, so its own colliders must not count as ground.
    filter.ignoreBody = m_body;
    filter.triggers = QueryTriggerInteraction::Ignore;
    const Vec3 from = GetTransform().Position();
    if (auto hit = GetPhysics(GetWorld()).Raycast(from, -math::Up, groundEffectDistance, filter)) {
        // With the defaults, 7.5 m/s at 1 m above the ground gives 0.5 * 100 * (3 - 1) = 100 N;
        // the push fades to nothing at 3 m.
        const float strength =
            groundEffectMaxSpeed > 0.0f ? math::Clamp01(speed / groundEffectMaxSpeed) : 1.0f;
        m_body->AddForce(math::Up *
                         (strength * groundEffectLiftForce * (groundEffectDistance - hit->distance)));
    }
}

// --- AirplaneWheel ---

void AirplaneWheel::InitWheel() {
    m_wheel = GetComponent<WheelCollider>();
    if (m_wheel) {
        m_wheel->SetMotorTorque(1e-15f);
    }
}

void AirplaneWheel::HandleWheel(const AirplaneInput& input, float dt) {
    if (!m_wheel) {
        return;
    }
    if (wheelObject) {
        Vec3 p;
        Quat r;
        m_wheel->GetWorldPose(p, r);
        wheelObject->SetPositionAndRotation(p, r);
    }
    // The crumb of motor torque keeps a free wheel rolling; under the brake it would only wake the body every
    // step, and a braked airplane on a hillside would never settle but creep about its wheels.
    const bool braking = input.Brake() > 0.1f;
    m_wheel->SetMotorTorque(braking ? 0.0f : 1e-15f);
    if (canBrake) {
        if (braking) {
            // The brake builds up by the share dt of the remaining gap: about 64 percent after one
            // second of 0.02 s steps. Releasing it drops the force to 0 at once.
            m_finalBrakeForce = math::Lerp(m_finalBrakeForce, input.Brake() * brakeForce, dt);
            m_wheel->SetBrakeTorque(m_finalBrakeForce);
        } else {
            m_finalBrakeForce = 0.0f;
            m_wheel->SetBrakeTorque(0.0f);
        }
    }
    if (canSteer) {
        const float goal = input.Yaw() * steerAngle * (invertSteering ? -1.0f : 1.0f);
        m_finalSteerAngle = math::Lerp(m_finalSteerAngle, goal, dt * steerSmoothSpeed);
        m_wheel->SetSteerAngle(m_finalSteerAngle);
    }
}

// --- AirplaneControlSurface ---

void AirplaneControlSurface::OnStart() {
    if (!surfaceObject) {
        surfaceObject = &GetTransform();
    }
    // The rest pose is the base of each goal in OnFrame; turning from the current rotation instead
    // would add up frame after frame.
    m_startRotation = surfaceObject->LocalRotation();
}

void AirplaneControlSurface::HandleControlSurface(const AirplaneInput& input) {
    float value = 0.0f;
    switch (type) {
        case ControlSurfaceType::RUDDER:
            value = input.Yaw();
            break;
        case ControlSurfaceType::ELEVATOR:
            value = input.Pitch();
            break;
        case ControlSurfaceType::FLAP:
            value = input.FlapsNormalized();  // full flaps at maxAngle, not maxAngle per notch
            break;
        case ControlSurfaceType::AILERON:
            value = input.Roll();
            break;
    }
    // Only the goal is set here; OnFrame eases the surface towards it. A pitch of -0.5 with
    // maxAngle 30 gives -15 degrees.
    m_goalAngle = maxAngle * value;
}

void AirplaneControlSurface::OnFrame() {
    if (!surfaceObject) {
        return;
    }
    const Quat goal = m_startRotation * math::Euler(rotationAxis * m_goalAngle);
    surfaceObject->SetLocalRotation(
        math::Slerp(surfaceObject->LocalRotation(), goal, GetWorld().GetTime().DeltaTime() * smoothSpeed));
}

}  // namespace kit::vehicles

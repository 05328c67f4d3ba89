// bike_controller.cpp -- wheel torques, steering limit, centre-of-mass shifts and animation of the motorbike.
#include "kits/vehicles/bike_controller.h"
#include "kits/vehicles/input_range.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"

namespace kit::vehicles {

using namespace engine;

namespace {
// The bike's per-frame increments were tuned at this frame rate; they are scaled by frame time.
constexpr float TuningFps = 60.0f;
// Scaled by TuningFps and frame time this is 30000 per second, so a rear spring stiffened by 20000
// is back to normal in about 0.67 s.
constexpr float SpringStepPerFrame = 500.0f;
}  // namespace

BikeInputs BikeController::ClampInputs(BikeInputs in) const {
    in.accel = Axis(in.accel);
    in.steer = Axis(in.steer);
    return in;
}

void BikeController::SetWheels(WheelCollider* front, WheelCollider* rear) {
    m_front = front;
    m_rear = rear;
}

void BikeController::SetVisuals(Transform* frontMesh, Transform* rearMesh, Transform* swingArm,
                                Transform* forkLower, Transform* handlebar) {
    m_frontMesh = frontMesh;
    m_rearMesh = rearMesh;
    m_swingArm = swingArm;
    m_forkLower = forkLower;
    m_handlebar = handlebar;
}

void BikeController::SetCoM(Transform* com) {
    m_com = com;
}

void BikeController::SetAccel(float accel) {
    m_accel = math::Clamp(Finite(accel), -1.0f, 1.0f);
}
void BikeController::SetSteer(float steering) {
    m_steering = math::Clamp(Finite(steering), -1.0f, 1.0f);
}
void BikeController::SetBrake(bool brake) {
    m_brake = brake;
}
void BikeController::SetHandbrake(bool handbrake) {
    m_handbrake = handbrake;
}

// Setting m_steerInput as well as m_steering leaves ApplySteering nothing to smooth, so a replica
// steers at once with the value the sender had already smoothed. The hand brake is not part of the
// inputs and keeps its state.
void BikeController::ApplyInputs(const BikeInputs& in) {
    const BikeInputs c = ClampInputs(in);
    m_accel = c.accel;
    m_steering = c.steer;
    m_steerInput = c.steer;
    m_brake = c.brake;
}

// Wheels, centre of mass and body must all be set before this runs. If one is missing, m_started
// stays false and OnAfterFrame does nothing.
void BikeController::OnStart() {
    m_body = GetComponent<Rigidbody>();
    if (!m_body || !m_front || !m_rear || !m_com) {
        return;
    }
    m_body->SetCenterOfMass(m_com->LocalPosition());
    // The public fields are scaled in place: 100 becomes 3000 and 30 becomes 600. Code that writes
    // them after the start must use the scaled size, and BikeSkid compares brake torque with the
    // scaled value.
    frontBrakePower *= 30.0f;
    EngineTorque *= 20.0f;
    m_normalRearSpring = std::trunc(m_rear->SuspensionSpring().spring);
    m_normalFrontSpring = std::trunc(m_front->SuspensionSpring().spring);
    m_baseDistance = m_front->GetTransform().LocalPosition().z - m_rear->GetTransform().LocalPosition().z;
    m_started = true;
}

// The transform and the body are written together because the steps of a frame read the centre of
// mass back from m_com, each building on what the step before left there.
void BikeController::SetComLocal(Vec3 local) {
    m_com->SetLocalPosition(local);
    m_body->SetCenterOfMass(local);
}

// Reads the whole curve back and changes its stiffness alone, so the slip and force points set by
// the template survive. BikeSkid reads the rear value to detect a slide.
void BikeController::SetSideGrip(WheelCollider* wheel, float stiffness) {
    WheelFrictionCurve c = wheel->SidewaysFriction();
    c.stiffness = stiffness;
    wheel->SetSidewaysFriction(c);
}

// Derives engine revs from the rear wheel's speed and picks a gear for the next frame. The gear
// does not change the drive torque; it affects the revs, and through them the sound and the
// forward-rolling test in ApplyRearBrake.
void BikeController::UpdateEngine() {
    const float rearRpm = m_rear->Rpm();
    if (GearRatio.empty()) {
        m_engineRpm = 0.0f;
        return;
    }
    // GearRatio is public and may have been shortened, so the index is brought back into range
    // before use.
    m_gear = std::clamp(m_gear, 0, static_cast<int>(GearRatio.size()) - 1);
    m_engineRpm = rearRpm * GearRatio[static_cast<std::size_t>(m_gear)];
    if (m_engineRpm > EngineRedline) {
        m_engineRpm = MaxEngineRPM;
    }
    const int gears = static_cast<int>(GearRatio.size());
    if (m_engineRpm >= MaxEngineRPM) {
        // Takes the lowest gear that keeps the revs under the maximum. With the default ratios, a
        // rear wheel at 1500 rpm in gear 0 gives 6750; gear 1 gives 4500 and is chosen.
        for (int g = 0; g < gears; ++g) {
            if (GearRatio[static_cast<std::size_t>(g)] * rearRpm < MaxEngineRPM) {
                m_gear = g;
                break;
            }
        }
    }
    if (m_engineRpm <= MinEngineRPM) {
        // Searches from the top for the highest gear still above the minimum. At 500 rpm in gear 5
        // the revs are 525; gears 4 and 3 give 650 and 850, gear 2 gives 1100 and is taken. At a
        // standstill or rolling backwards no gear qualifies and the current one stays.
        for (int g = gears - 1; g >= 0; --g) {
            if (GearRatio[static_cast<std::size_t>(g)] * rearRpm > MinEngineRPM) {
                m_gear = g;
                break;
            }
        }
    }
}

void BikeController::UpdateVisuals() {
    auto place = [&](WheelCollider* wheel, Transform* mesh) {
        if (!mesh) {
            return;
        }
        Vec3 pos;
        Quat rot;
        wheel->GetWorldPose(pos, rot);
        mesh->SetPositionAndRotation(pos, rot);
    };
    // The wheel meshes are posed first, because the swing arm and fork below follow the meshes'
    // local heights.
    place(m_front, m_frontMesh);
    place(m_rear, m_rearMesh);
    m_frontInAir = !m_front->IsGrounded();
    if (m_swingArm && m_rearMesh) {
        Vec3 e = m_swingArm->LocalEulerAngles();
        // Turns wheel height into an arm angle, one degree per centimetre: a local height of 0.05
        // gives -3 degrees.
        e.x = m_rearMesh->LocalPosition().y * 100.0f - 8.0f;
        m_swingArm->SetLocalEulerAngles(e);
    }
    if (m_forkLower && m_frontMesh) {
        Vec3 p = m_forkLower->LocalPosition();
        p.y = m_frontMesh->LocalPosition().y - 0.15f;
        m_forkLower->SetLocalPosition(p);
    }
}

void BikeController::RestoreRearSpring(float dt) {
    JointSpring s = m_rear->SuspensionSpring();
    if (s.spring > m_normalRearSpring) {
        s.spring = std::max(m_normalRearSpring, s.spring - SpringStepPerFrame * TuningFps * dt);
        m_rear->SetSuspensionSpring(s);
    }
}

void BikeController::RestoreFrontSpring(float dt) {
    JointSpring s = m_front->SuspensionSpring();
    if (m_forgeBlocked) {
        // Released fork: back to its normal stiffness (a zero spring would drop the front onto its stop).
        s.spring = m_normalFrontSpring;
        m_forgeBlocked = false;
    }
    if (s.spring < m_normalFrontSpring) {
        s.spring = std::min(m_normalFrontSpring, s.spring + SpringStepPerFrame * TuningFps * dt);
    }
    m_front->SetSuspensionSpring(s);
}

// Drives the rear wheel and, above 0.9 throttle, shifts the weight for a wheelie. Angles are read
// as 0 to 360, so a small negative roll or pitch appears as a value just under 360.
void BikeController::ApplyThrottle(float dt) {
    const float roll = GetTransform().LocalEulerAngles().z;
    const float pitch = GetTransform().LocalEulerAngles().x;
    Vec3 com = m_com->LocalPosition();
    if (m_accel > 0.0f) {
        m_front->SetBrakeTorque(0.0f);
        m_rear->SetMotorTorque(EngineTorque * m_accel);
        SetComLocal(Vec3{com.x, normalCoM, tmpMassShift});
        m_handbrake = false;
    }
    if (m_accel > 0.9f) {
        m_front->SetBrakeTorque(0.0f);
        m_rear->SetMotorTorque(EngineTorque * 1.2f);
        // Replaces the speed-based angular drag that OnAfterFrame set earlier in the same frame.
        m_body->SetAngularDrag(20.0f);
        if (!ESP) {
            // Weight back and down: the front lifts as speed grows.
            com = m_com->LocalPosition();
            com.z = tmpMassShift + m_baseDistance / 1.4f - 2.0f;
            // Never behind the rear axle's share of the wheelbase: past it the bike goes over backwards.
            const float rearZ = m_rear->GetTransform().LocalPosition().z;
            // With the template's wheelbase of 1.4 and rear axle at -0.7, the line above gives
            // -1.0 and this limit raises it to -0.63.
            com.z = std::max(com.z, rearZ + maxWheelieBack * m_baseDistance);
            float lift = m_bikeSpeed / 300.0f;
            float lean = 0.0f;
            if (roll < 70.0f) {
                lean = std::min(roll / 30.0f, 0.5f);
            } else if (roll > 290.0f) {
                lean = std::min((360.0f - roll) / 30.0f, 0.5f);
            }
            // Lean does not add to the lift directly; it decides whether the lift jumps to its
            // cap. At 90 km/h upright the lift is 0.3, but with 15 degrees of roll the sum is 0.8
            // and the lift becomes 0.5.
            if (lift + lean > 0.5f) {
                lift = 0.5f;
            }
            com.y = m_baseDistance / 2.8f - 1.0f - lift;
            SetComLocal(com);
        }
        if (pitch > 200.0f) {
            JointSpring s = m_rear->SuspensionSpring();
            // Adds 500 of stiffness per degree under 360, up to 20000 at 40 degrees. A pitch of
            // 350 adds 5000. RestoreRearSpring takes it off again once the throttle drops to 0.9
            // or less.
            s.spring =
                std::min(m_normalRearSpring + (360.0f - pitch) * 500.0f, m_normalRearSpring + 20000.0f);
            m_rear->SetSuspensionSpring(s);
        }
    } else {
        RestoreRearSpring(dt);
    }
}

void BikeController::ApplyFrontBrake(float dt) {
    if (!(m_accel < 0.0f && m_front->IsGrounded())) {
        RestoreFrontSpring(dt);
        return;
    }
    m_front->SetBrakeTorque(-m_accel * frontBrakePower);
    m_rear->SetMotorTorque(0.0f);
    Vec3 com = m_com->LocalPosition();
    if (!ESP) {
        const Vec3 euler = GetTransform().LocalEulerAngles();
        if (m_bikeSpeed > 1.0f) {
            // Weight forward and up: a stoppie.
            const float s = m_brake ? 0.0025f : 0.0f;
            const float frames = dt * TuningFps;
            // At 60 frames per second with a brake power of 3000, the weight rises 0.015 and moves
            // 0.05 forward each frame. With the rear brake also held the rise is 0.0125.
            com += Vec3{0, tmpMassShift / 50.0f + frontBrakePower / 200000.0f - s, 0.05f} * frames;
        } else if ((euler.z < 45.0f || euler.z > 315.0f) && (euler.x < 5.0f || euler.x > 355.0f)) {
            com.y = normalCoM;
        }
        // Bounded both ways, so a long stop cannot carry the weight past the front wheel.
        com.y = std::min(com.y, std::min(-0.1f, normalCoM + maxStoppieRise));
        // For the template's mass of 200 the forward limit is about 0.38, and the height limit
        // above works out at -0.15.
        com.z = std::min(com.z, std::min(m_body->Mass() / 1100.0f + 0.2f, tmpMassShift + maxStoppieForward));
    }
    SetComLocal(com);
    m_handbrake = false;
    // Tells RestoreFrontSpring to reset the fork to its normal stiffness on the first frame
    // without front braking.
    m_forgeBlocked = true;
}

void BikeController::ApplyRearBrake(float dt) {
    const float frames = dt * TuningFps;
    if (m_brake) {
        // Revs above zero mean the rear wheel is turning forward, so a bike already rolling
        // backwards goes on to the reverse branch.
        if (m_bikeSpeed > 1.0f && m_engineRpm > 0.0f) {
            m_rear->SetBrakeTorque(frontBrakePower * 0.5f);
            const float pitch = GetTransform().LocalEulerAngles().x;
            if (pitch > 180.0f && pitch < 350.0f) {
                Vec3 com = m_com->LocalPosition();
                com.z = tmpMassShift;
                SetComLocal(com);
            }
            // The rear slides out under the brake at speed.
            SetSideGrip(m_front, 1.0f - 0.5f * m_stiffPowerGain + 3.0f * tmpMassShift);
            m_stiffPowerGain += (0.025f - m_bikeSpeed / 10000.0f) * frames;
            // The cap falls with speed. At 100 km/h it is about 0.57, leaving the rear a grip of
            // 0.43, under the 0.5 at which BikeSkid draws marks.
            m_stiffPowerGain = std::min(m_stiffPowerGain, 0.9f - m_bikeSpeed / 300.0f);
            SetSideGrip(m_rear, 1.0f - m_stiffPowerGain);
        } else {
            // Reverse, with less torque as it gains speed (a held hand brake lets go).
            m_rear->SetBrakeTorque(0.0f);
            // With the scaled torque of 600 this starts at -300 and reaches zero at 6 km/h, which
            // limits the reversing speed.
            m_rear->SetMotorTorque(-0.5f * EngineTorque + 50.0f * m_bikeSpeed);
            SetComLocal(Vec3{m_com->LocalPosition().x, normalCoM, tmpMassShift});
        }
        m_handbrake = false;
        return;
    }
    // A bike left standing without throttle or brake holds itself; ApplyThrottle lets go again on
    // any positive throttle.
    if (m_accel == 0.0f && m_bikeSpeed < 1.0f) {
        m_handbrake = true;
    }
    m_rear->SetBrakeTorque(m_handbrake ? frontBrakePower * 0.5f : 0.0f);
    // Grip returns quickly, 3 per second: a gain of 0.57 is gone in about 0.2 s.
    m_stiffPowerGain = std::max(m_stiffPowerGain - 0.05f * frames, 0.0f);
    SetSideGrip(m_front, 1.0f - m_stiffPowerGain);
    SetSideGrip(m_rear, 1.0f - m_stiffPowerGain);
}

void BikeController::ApplySteering(float dt) {
    // With the default curve the limit is 20 degrees at rest and 10.5 at 50 km/h, so half steering
    // there gives 5.25.
    m_maxSteerAngle = wheelbarRestrictCurve.Evaluate(m_bikeSpeed);
    m_steerInput = math::MoveTowards(m_steerInput, m_steering, 5.0f * dt);
    if (crashed || m_steerInput == 0.0f) {
        m_front->SetSteerAngle(0.0f);
    } else {
        m_front->SetSteerAngle(m_steerInput * m_maxSteerAngle);
    }
    if (m_handlebar) {
        m_handlebar->SetLocalRotation(math::Euler(0.0f, m_front->SteerAngle(), 0.0f));
    }
}

// The order matters: UpdateEngine supplies the revs and UpdateVisuals the front-wheel contact
// state that later steps test. Throttle comes before the brakes so that they can override its
// motor torque.
void BikeController::OnAfterFrame() {
    if (!m_started) {
        return;
    }
    const float dt = GetWorld().GetTime().DeltaTime();
    UpdateEngine();
    UpdateVisuals();
    const float speed = glm::length(m_body->Velocity());
    if (!crashed) {
        m_body->SetDrag(airRes * speed / 210.0f);
        m_body->SetAngularDrag(speed / 20.0f + 7.0f);
    }
    // Rounds to tenths: 10.04 m/s is 36.144 km/h and is stored as 36.1.
    m_bikeSpeed = std::nearbyint(speed * 3.6f * 10.0f) * 0.1f;
    if (crashed) {
        RestoreRearSpring(dt);
        m_rear->SetMotorTorque(0.0f);
        ApplySteering(dt);
        return;
    }
    ApplyThrottle(dt);
    ApplyFrontBrake(dt);
    ApplyRearBrake(dt);
    ApplySteering(dt);
    // Coasting, or front braking with that wheel off the ground, ends any wheelie or stoppie
    // shift. This runs last so that it overrides the torques and centre of mass set above.
    if ((m_accel == 0.0f && !m_brake) || (m_accel < 0.0f && m_frontInAir)) {
        SetComLocal(Vec3{m_com->LocalPosition().x, normalCoM, tmpMassShift});
        m_front->SetMotorTorque(0.0f);
        m_front->SetBrakeTorque(0.0f);
        m_rear->SetMotorTorque(0.0f);
        m_rear->SetBrakeTorque(m_handbrake ? frontBrakePower * 0.5f : 0.0f);
    }
}

// --- BikeAudio ---

void BikeAudio::OnCreate() {
    m_bike = GetObject().GetComponentInParent<BikeController>();
    m_engineSource = GetComponent<AudioSource>();
    if (!m_engineSource) {
        m_engineSource = &GetObject().AddComponent<AudioSource>();
    }
}

namespace {
void SetUpEngineSource(AudioSource& s, std::shared_ptr<const AudioClip> clip) {
    s.SetClip(std::move(clip));
    s.SetLoop(true);
    s.SetMinDistance(5.0f);
    s.SetMaxDistance(30.0f);
    s.SetSpatialBlend(1.0f);
}
}  // namespace

// Repeating the current state returns early, so a second high-revolution source is not added over
// the first. That source exists just while the sound is on; the idle source is kept.
void BikeAudio::SetSound(bool on) {
    if (on == m_started) {
        return;
    }
    if (on) {
        m_highSource = &GetObject().AddComponent<AudioSource>();
        SetUpEngineSource(*m_highSource, highRPM);
        // Silent until OnFrame sets the mix from the revs.
        m_highSource->SetPitch(0.0f);
        m_highSource->SetVolume(0.0f);
        SetUpEngineSource(*m_engineSource, IdleRPM);
        m_engineSource->Play();
        m_highSource->Play();
        // Taking the current gear here avoids a gear-change blip on the first frame.
        m_lastGear = m_bike ? m_bike->CurrentGear() : 0;
        m_started = true;
        return;
    }
    m_started = false;
    if (m_engineSource->IsPlaying()) {
        m_engineSource->Stop();
    }
    if (m_highSource) {
        GetWorld().Destroy(*m_highSource);
        m_highSource = nullptr;
    }
}

void BikeAudio::OnFrame() {
    if (!m_started || !m_bike || !m_highSource) {
        return;
    }
    // The absolute value covers reversing, where revs are negative. At 3000 of 6000 the ratio is
    // 0.5: idle pitch 1.5, high pitch 0.5, both at volume 0.25.
    const float r = m_bike->MaxEngineRPM > 0.0f ? std::abs(m_bike->EngineRPM() / m_bike->MaxEngineRPM) : 0.0f;
    m_engineSource->SetPitch(r + 1.0f);
    m_engineSource->SetVolume((1.0f - r) * 0.5f);
    m_highSource->SetPitch(r);
    m_highSource->SetVolume(r * 0.5f);
    if (m_bike->CurrentGear() != m_lastGear) {
        if (gearingSound) {
            m_engineSource->PlayOneShot(gearingSound);
        }
        m_lastGear = m_bike->CurrentGear();
    }
}

}  // namespace kit::vehicles

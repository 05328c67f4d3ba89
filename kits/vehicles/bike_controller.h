// bike_controller.h -- the motorbike on two wheel colliders: drive, brakes, steering and the moving centre of
// mass.
#pragma once

#include <memory>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/math/math.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"

namespace kit::vehicles {

using engine::Quat;
using engine::Vec3;

/// The inputs a replica needs to follow a driven bike.
struct BikeInputs {
    /// -1 (front brake) .. 1 (full throttle).
    float accel = 0.0f;
    /// Smoothed steering, -1 .. 1.
    float steer = 0.0f;
    /// Rear brake, and reverse when slow.
    bool brake = false;
};

/// Drives the rear wheel, brakes both, steers the front one within a speed-dependent limit and shifts the
/// centre of mass for wheelies and stoppies, after every frame. Needs a Rigidbody on its object.
class BikeController : public engine::Component {
public:
    // Template tuning (the values below are those of the bike template).
    float tmpMassShift = 0.0f;
    float normalCoM = -0.3f;
    /// Scaled by 30 and 20 on start.
    float frontBrakePower = 100.0f;
    float EngineTorque = 30.0f;
    float airRes = 1.0f;
    float MaxEngineRPM = 6000.0f;
    float EngineRedline = 9000.0f;
    float MinEngineRPM = 1000.0f;
    std::vector<float> GearRatio{4.5f, 3.0f, 2.2f, 1.7f, 1.3f, 1.05f};
    /// Stability aid: the centre of mass is not shifted for wheelies and stoppies.
    bool ESP = false;
    /// Fallen bike: no drive, brakes or steering. Nothing in the game sets it.
    bool crashed = false;
    /// Largest steer angle (degrees) by speed (km/h).
    engine::math::AnimationCurve wheelbarRestrictCurve = engine::math::AnimationCurve::Linear(0, 20, 100, 1);
    /// Largest stoppie shift of the centre of mass from normalCoM: up, and forward of tmpMassShift, m.
    float maxStoppieRise = 0.6f;
    float maxStoppieForward = 0.6f;
    /// Furthest back the full-throttle weight shift goes, as a fraction of the wheelbase ahead of the rear
    /// axle.
    float maxWheelieBack = 0.05f;

    void SetWheels(engine::WheelCollider* front, engine::WheelCollider* rear);
    /// The meshes, swing arm, fork and handlebar the bike animates; any may be null.
    void SetVisuals(engine::Transform* frontMesh, engine::Transform* rearMesh, engine::Transform* swingArm,
                    engine::Transform* forkLower, engine::Transform* handlebar);
    /// The child whose local position is the centre of mass.
    void SetCoM(engine::Transform* com);

    /// -1 .. 1: above 0 drives, below 0 brakes the front wheel.
    void SetAccel(float accel);
    /// Steering target, -1 .. 1; the applied steering follows at 5 per second.
    void SetSteer(float steering);
    /// Rear brake, and reverse when slow.
    void SetBrake(bool brake);
    /// Holds the rear wheel while stopped.
    void SetHandbrake(bool handbrake);

    float AccelInput() const { return m_accel; }
    /// Smoothed steering actually applied, -1 .. 1.
    float SteerInput() const { return m_steerInput; }
    bool BrakeInput() const { return m_brake; }
    /// The steering target last set.
    float Steering() const { return m_steering; }
    bool Handbrake() const { return m_handbrake; }

    BikeInputs GetInputs() const { return {m_accel, m_steerInput, m_brake}; }
    /// Non-finite values become 0; accel and steer are clamped to -1..1.
    BikeInputs ClampInputs(BikeInputs in) const;
    /// Replay of streamed inputs (clamped): steering target and smoothed steering both take steer.
    void ApplyInputs(const BikeInputs& in);

    /// km/h with one decimal.
    float BikeSpeed() const { return m_bikeSpeed; }
    float EngineRPM() const { return m_engineRpm; }
    int CurrentGear() const { return m_gear; }
    /// Current largest steer angle, degrees.
    float MaxSteerAngle() const { return m_maxSteerAngle; }
    bool IsFrontWheelInAir() const { return m_frontInAir; }
    float StiffPowerGain() const { return m_stiffPowerGain; }
    float NormalFrontSuspSpring() const { return m_normalFrontSpring; }
    float NormalRearSuspSpring() const { return m_normalRearSpring; }
    engine::WheelCollider* FrontWheel() const { return m_front; }
    engine::WheelCollider* RearWheel() const { return m_rear; }
    engine::Rigidbody* Body() const { return m_body; }
    engine::Transform* CoM() const { return m_com; }

protected:
    void OnStart() override;
    void OnAfterFrame() override;

private:
    void UpdateEngine();
    void UpdateVisuals();
    void ApplyThrottle(float dt);
    void ApplyFrontBrake(float dt);
    void ApplyRearBrake(float dt);
    void ApplySteering(float dt);
    void RestoreRearSpring(float dt);
    void RestoreFrontSpring(float dt);
    void SetComLocal(Vec3 local);
    void SetSideGrip(engine::WheelCollider* wheel, float stiffness);

    engine::Rigidbody* m_body = nullptr;
    engine::WheelCollider* m_front = nullptr;
    engine::WheelCollider* m_rear = nullptr;
    engine::Transform* m_frontMesh = nullptr;
    engine::Transform* m_rearMesh = nullptr;
    engine::Transform* m_swingArm = nullptr;
    engine::Transform* m_forkLower = nullptr;
    engine::Transform* m_handlebar = nullptr;
    engine::Transform* m_com = nullptr;
    bool m_started = false;

    float m_accel = 0.0f;
    float m_steering = 0.0f;
    float m_steerInput = 0.0f;
    bool m_brake = false;
    bool m_handbrake = false;

    bool m_frontInAir = true;
    bool m_forgeBlocked = true;
    float m_stiffPowerGain = 0.0f;
    float m_normalFrontSpring = 0.0f;
    float m_normalRearSpring = 0.0f;
    float m_baseDistance = 0.0f;
    float m_maxSteerAngle = 0.0f;
    float m_bikeSpeed = 0.0f;
    float m_engineRpm = 0.0f;
    int m_gear = 0;
};

/// The bike's engine sound: an idle loop and a high-revolution loop crossfaded by the revs, a gear-change
/// blip. Needs a BikeController on its object or a parent.
class BikeAudio : public engine::Component {
public:
    std::shared_ptr<const engine::AudioClip> IdleRPM;
    std::shared_ptr<const engine::AudioClip> highRPM;
    std::shared_ptr<const engine::AudioClip> gearingSound;

    /// Starts or stops both loops.
    void SetSound(bool on);
    bool IsOn() const { return m_started; }
    engine::AudioSource* EngineSource() const { return m_engineSource; }
    engine::AudioSource* HighSource() const { return m_highSource; }

protected:
    void OnCreate() override;
    void OnFrame() override;

private:
    BikeController* m_bike = nullptr;
    engine::AudioSource* m_engineSource = nullptr;
    engine::AudioSource* m_highSource = nullptr;
    int m_lastGear = 0;
    bool m_started = false;
};

}  // namespace kit::vehicles

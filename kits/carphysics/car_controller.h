// car_controller.h -- a four-wheel car on wheel colliders: steering, accelerator, brakes and engine revs.
#pragma once

#include <array>

#include "engine/core/component.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"

namespace kit::carphysics {

using engine::Vec3;

/// Drives the car body's four wheels from its inputs every physics step. Front wheels steer and pull; all
/// four brake; the hand brake holds the rear ones.
class CarController : public engine::Component {
public:
    enum Wheel { FrontLeft, FrontRight, RearLeft, RearRight };

    // Tuning of a small car.
    float topSpeedKmh = 125.0f;
    float reverseTopSpeedKmh = 25.0f;
    /// Drive torque per front wheel at standstill, N*m; fades to zero at top speed.
    float maxMotorTorque = 900.0f;
    /// Per wheel at full foot brake, N*m.
    float footBrakeTorque = 2500.0f;
    /// Per rear wheel at full hand brake, N*m.
    float handBrakeTorque = 6000.0f;
    /// Steer angle at standstill and at top speed, degrees.
    float maxSteerAngle = 32.0f;
    float minSteerAngle = 10.0f;
    /// Steering input travel per second towards its target.
    float steerSpeed = 4.0f;
    /// Anti-roll bar stiffness per axle, N/m of travel difference.
    float antiRoll = 8000.0f;
    /// Downforce per (m/s)^2, N.
    float downforce = 1.5f;
    float idleRpm = 800.0f;
    float maxRpm = 6500.0f;
    /// Upper speeds of the gears, km/h; the engine revs from the gear's lower to its upper speed.
    std::array<float, 5> gearTopKmh{20, 45, 70, 95, 125};

    void SetWheels(engine::WheelCollider* frontLeft, engine::WheelCollider* frontRight,
                   engine::WheelCollider* rearLeft, engine::WheelCollider* rearRight);
    engine::WheelCollider* GetWheel(Wheel w) const { return m_wheels[w]; }

    /// -1 (full left) .. 1 (full right); the wheels follow at steerSpeed.
    void SetSteering(float steering);
    /// -1 .. 1; negative brakes while rolling forward and reverses when nearly stopped.
    void SetAccelerator(float accel);
    /// 0 .. 1.
    void SetFootBrake(float brake);
    /// 0 .. 1.
    void SetHandBrake(float brake);

    float SteerInput() const { return m_steerTarget; }
    float AccelInput() const { return m_accel; }
    float BrakeInput() const { return m_footBrake; }
    float HandBrakeInput() const { return m_handBrake; }
    /// The smoothed steering actually applied, -1 .. 1.
    float CurrentSteer() const { return m_steer; }

    /// Forward speed, km/h (negative when reversing).
    float SpeedKmh() const;
    /// Engine revolutions per minute and as 0 (idle) .. 1 (max).
    float EngineRpm() const { return m_rpm; }
    float Revs() const;
    int CurrentGear() const { return m_gear; }

protected:
    void OnCreate() override;
    void OnPhysicsStep() override;

private:
    void UpdateEngine(float speedKmh);
    void ApplyAntiRoll(engine::WheelCollider* left, engine::WheelCollider* right);

    engine::Rigidbody* m_body = nullptr;
    std::array<engine::WheelCollider*, 4> m_wheels{};
    float m_steerTarget = 0.0f;
    float m_steer = 0.0f;
    float m_accel = 0.0f;
    float m_footBrake = 0.0f;
    float m_handBrake = 0.0f;
    float m_rpm = 800.0f;
    int m_gear = 0;
};

/// Builds a drivable small car (body, four wheels, controller) standing on its wheels at position.
CarController& CreateCar(engine::World& world, Vec3 position, engine::Quat rotation = engine::math::Identity);

}  // namespace kit::carphysics

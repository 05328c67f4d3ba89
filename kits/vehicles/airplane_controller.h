// airplane_controller.h -- the airplane flown from its modules: input, engine with propeller and fuel,
// aerodynamics, landing gear, control surfaces, flight information and wind zones.
#pragma once

#include <limits>
#include <vector>

#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "engine/math/math.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"

namespace kit::vehicles {

using engine::Quat;
using engine::Vec3;

class AirplaneController;

/// Metres per second to miles per hour, miles per hour to knots, metres to feet, pounds to kilograms.
inline constexpr float MpsToMph = 2.23694f;
inline constexpr float MphToKnots = 0.868976f;
inline constexpr float MetresToFeet = 3.28084f;
inline constexpr float PoundsToKg = 0.453592f;

/// The inputs a replica needs to follow a flown airplane.
struct AirplaneInputs {
    /// -1 .. 1 each.
    float roll = 0.0f;
    float pitch = 0.0f;
    float yaw = 0.0f;
    /// Rate of the sticky throttle, -1 .. 1.
    float throttle = 0.0f;
    /// Engine revolutions, 0 .. maxRPM; 0 or less switches the engine off.
    float rpm = 0.0f;
};

/// The pilot's inputs. While the controller's isPilot is set, roll and pitch follow the joystick every frame;
/// the throttle is a rate that moves the sticky throttle (the engine setting).
class AirplaneInput : public engine::Component {
public:
    int maxFlaps = 3;
    /// Sticky throttle travel per second at throttle 1.
    float throttleStepSize = 0.1f;

    /// throttle = t, brake = 1 while t < 0.
    void SetThrottle(float t);
    void SetHorizontal(float roll);
    void SetVertical(float pitch);
    void SetTurn(float yaw);
    void SetFlaps(int flaps);
    void SetStickyThrottle(float s);

    float Pitch() const { return m_pitch; }
    float Roll() const { return m_roll; }
    float Yaw() const { return m_yaw; }
    float Throttle() const { return m_throttle; }
    float Brake() const { return m_brake; }
    int Flaps() const { return m_flaps; }
    float FlapsNormalized() const;
    /// The engine setting, 0 .. 1.
    float StickyThrottle() const { return m_stickyThrottle; }

    void SetController(AirplaneController* controller) { m_controller = controller; }

protected:
    void OnFrame() override;

private:
    AirplaneController* m_controller = nullptr;
    float m_pitch = 0.0f;
    float m_roll = 0.0f;
    float m_yaw = 0.0f;
    float m_throttle = 0.0f;
    float m_brake = 0.0f;
    int m_flaps = 0;
    float m_stickyThrottle = 0.0f;
};

/// The fuel tank, filled on creation.
class AirplaneFuelTank : public engine::Component {
public:
    float fuelCapacity = 26.0f;
    /// Per hour at full power.
    float fuelBurnRate = 6.1f;

    void AddFuel(float amount);
    /// Burns for dt seconds at power 0..1.
    void Burn(float power, float dt);
    float CurrentFuel() const { return static_cast<float>(m_currentFuel); }
    float NormalizedFuel() const;
    bool IsEmpty() const { return m_currentFuel <= 0.0; }

protected:
    void OnCreate() override;

private:
    // Double: a step's burn is a few millionths of a full tank, below a float's resolution at 26.
    double m_currentFuel = 0.0;
};

/// Turns its object about its forward axis by the engine revolutions; shows the blurred disc when fast.
class AirplanePropeller : public engine::Component {
public:
    float minRotationRPM = 1100.0f;
    float minBlurRPM = 300.0f;
    engine::Object* primaryPropeller = nullptr;
    engine::Object* blurredPropeller = nullptr;

    void HandlePropeller(float rpm, float dt);
    bool IsBlurred() const { return m_blurred; }

protected:
    void OnStart() override;

private:
    bool m_blurred = false;
};

/// Thrust along its object's forward axis from the sticky throttle, spooling down while off; burns fuel.
class AirplaneEngine : public engine::Component {
public:
    float maxForce = 200.0f;
    float maxRPM = 2550.0f;
    /// Power lost per second while off.
    float shutoffSpeed = 0.3f;
    float maxPitchShift = 1.2f;
    engine::math::AnimationCurve powerCurve = engine::math::AnimationCurve::Linear(0, 0, 1, 1);
    AirplanePropeller* propeller = nullptr;
    AirplaneFuelTank* fuelTank = nullptr;
    engine::AudioSource* idleSound = nullptr;
    engine::AudioSource* fullThrottleSound = nullptr;

    /// Revolutions. Setting v switches the engine off when v <= 0, on otherwise (never with an empty tank).
    float RPM() const { return m_currentRPM; }
    void SetRPM(float rpm);
    bool IsOff() const { return m_engineOff; }
    /// Power 0..1 of the last step.
    float Power() const { return m_lastThrottleValue; }
    /// Enables or disables both sound sources.
    void SetSound(bool on);

    /// One physics step: power, sound, revolutions, fuel and thrust into body.
    void HandleEngine(engine::Rigidbody& body, float stickyThrottle, float dt);

private:
    float m_currentRPM = 0.0f;
    bool m_engineOff = false;
    float m_lastThrottleValue = 0.0f;
    bool m_loggedOff = false;
    bool m_logged = false;
};

/// Lift, drag, control torques, banking, alignment and ground effect.
class AirplaneAerodynamics : public engine::Component {
public:
    float maxMPH = 120.0f;
    float maxLiftPower = 500.0f;
    engine::math::AnimationCurve liftCurve = engine::math::AnimationCurve::EaseInOut(0, 0, 1, 1);
    float flapLiftPower = 100.0f;
    float dragFactor = 0.01f;
    float flapDragFactor = 0.005f;
    float pitchSpeed = 1000.0f;
    float rollSpeed = 1000.0f;
    float yawSpeed = 1000.0f;
    engine::math::AnimationCurve controlSurfaceEfficiency =
        engine::math::AnimationCurve::EaseInOut(0, 0, 1, 1);
    float rBodyLerpSpeed = 0.03f;
    bool groundEffectEnabled = true;
    float groundEffectDistance = 3.0f;
    float groundEffectLiftForce = 100.0f;
    float groundEffectMaxSpeed = 15.0f;

    /// Records the body's drag and angular drag as the starting values.
    void InitAerodynamics(engine::Rigidbody& body, AirplaneInput& input);
    /// onGear: a wheel of the landing gear touches the ground this step.
    void UpdateAerodynamics(float dt, bool onGear = false);

    /// Forward speed, m/s (0 .. maxMPH in m/s).
    float Speed() const { return m_speed; }
    float MPH() const { return m_mph; }
    float Knots() const { return m_mph * MphToKnots; }
    float NormalizedMPH() const { return m_normalizedMPH; }
    float AngleOfAttack() const { return m_angleOfAttack; }
    float PitchAngle() const { return m_pitchAngle; }
    float RollAngle() const { return m_rollAngle; }
    /// Lift (N) when flying straight along the nose at mph with flaps 0..1.
    float LiftAt(float mph, float flapsNormalized = 0.0f) const;

private:
    void ApplyGroundEffect(float speed);

    engine::Rigidbody* m_body = nullptr;
    AirplaneInput* m_input = nullptr;
    float m_speed = 0.0f;
    float m_mph = 0.0f;
    float m_normalizedMPH = 0.0f;
    float m_angleOfAttack = 0.0f;
    float m_pitchAngle = 0.0f;
    float m_rollAngle = 0.0f;
    float m_startDrag = 0.0f;
    float m_startAngularDrag = 0.0f;
    float m_maxMetersPerSecond = 0.0f;
};

/// One landing-gear wheel on the WheelCollider of its object: brakes, steers, places its mesh.
class AirplaneWheel : public engine::Component {
public:
    engine::Transform* wheelObject = nullptr;
    bool canBrake = true;
    float brakeForce = 200.0f;
    bool canSteer = false;
    float steerAngle = 20.0f;
    float steerSmoothSpeed = 2.0f;
    bool invertSteering = true;

    void InitWheel();
    void HandleWheel(const AirplaneInput& input, float dt);
    engine::WheelCollider* Collider() const { return m_wheel; }
    float FinalBrakeForce() const { return m_finalBrakeForce; }
    float FinalSteerAngle() const { return m_finalSteerAngle; }

private:
    engine::WheelCollider* m_wheel = nullptr;
    float m_finalBrakeForce = 0.0f;
    float m_finalSteerAngle = 0.0f;
};

/// An animated rudder, elevator, flap or aileron.
class AirplaneControlSurface : public engine::Component {
public:
    enum class ControlSurfaceType { RUDDER = 0, ELEVATOR = 1, FLAP = 2, AILERON = 3 };
    ControlSurfaceType type = ControlSurfaceType::RUDDER;
    Vec3 rotationAxis{1, 0, 0};
    float maxAngle = 30.0f;
    float smoothSpeed = 2.0f;
    /// Defaults to this object's transform.
    engine::Transform* surfaceObject = nullptr;

    void HandleControlSurface(const AirplaneInput& input);
    float GoalAngle() const { return m_goalAngle; }

protected:
    void OnStart() override;
    void OnFrame() override;

private:
    float m_goalAngle = 0.0f;
    Quat m_startRotation{1, 0, 0, 0};
};

/// Owns the modules and steps them every physics step: engine, aerodynamics, control surfaces, wheels.
/// Needs a Rigidbody on its object.
class AirplaneController : public engine::Component {
public:
    float weight = 700.0f;
    bool isPounds = false;
    /// Its local position becomes the centre of mass.
    engine::Transform* centerOfGravity = nullptr;
    AirplaneInput* input = nullptr;
    AirplaneEngine* engine = nullptr;
    AirplaneAerodynamics* aerodynamics = nullptr;
    std::vector<AirplaneWheel*> wheels;
    std::vector<AirplaneControlSurface*> controlSurfaces;
    /// Set on the pilot's client: roll and pitch follow the joystick, and the engine starts when there is
    /// fuel.
    bool isPilot = false;

    /// The four pilot operations, forwarded to the input module.
    void SetThrottle(float t);
    void SetHorizontal(float roll);
    void SetVertical(float pitch);
    void SetTurn(float yaw);
    /// Engine sound on or off.
    void SetSound(bool on);
    /// Sets isPilot; taking the seat switches the engine on when there is fuel.
    void SetPilot(bool pilot);

    AirplaneInputs GetInputs() const;
    /// Non-finite values become 0; axes clamped to -1..1, rpm to 0..maxRPM.
    AirplaneInputs ClampInputs(AirplaneInputs in) const;
    /// Replay of streamed inputs (clamped); an empty tank is not restarted.
    void ApplyInputs(const AirplaneInputs& in);

    AirplaneAerodynamics* Aero() const { return aerodynamics; }
    engine::Rigidbody* Body() const { return m_body; }
    /// Mass in kg as set on start.
    float MassKg() const { return isPounds ? weight * PoundsToKg : weight; }

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnPhysicsStep() override;

private:
    void StartEngineForPilot();

    engine::Rigidbody* m_body = nullptr;
    bool m_wasPilot = false;
};

/// Flight read-outs of an airplane, updated every physics step.
class AirplaneInformation : public engine::Component {
public:
    /// Feet above zero height and above the ground below.
    float MSL() const { return m_msl; }
    float AGL() const { return m_agl; }
    float RPM() const { return m_rpm; }
    float Fuel() const { return m_fuel; }
    float FuelNormalized() const { return m_fuelNormalized; }
    float MPH() const { return m_mph; }
    float Knots() const { return m_mph * MphToKnots; }

protected:
    void OnCreate() override;
    void OnPhysicsStep() override;

private:
    AirplaneController* m_controller = nullptr;
    float m_msl = 0, m_agl = 0, m_rpm = 0, m_fuel = 0, m_fuelNormalized = 0, m_mph = 0;
};

/// A wind zone pushing one airplane while its altitude, speed and (with a trigger collider) position
/// conditions hold: a constant force, or gusts drawn between two values at random intervals.
class ExternalForceController : public engine::Component {
public:
    enum class ForceType { Constant = 0, Variable = 1 };
    static constexpr float Inf = std::numeric_limits<float>::infinity();

    /// The airplane it pushes; reads as none once that airplane is gone.
    engine::Ref<AirplaneController> planeTarget;
    ForceType type = ForceType::Constant;
    engine::ForceMode forceMode = engine::ForceMode::Force;
    bool simulateTorque = true;
    Vec3 directionA{0.0f};
    Vec3 directionB{0.0f};
    float forceA = 3000.0f;
    float forceB = 5000.0f;
    engine::math::AnimationCurve forceCurve = engine::math::AnimationCurve::EaseInOut(0, 0, 1, 1);
    float torqueA = 1500.0f;
    float torqueB = 2000.0f;
    engine::math::AnimationCurve torqueCurve = engine::math::AnimationCurve::EaseInOut(0, 0, 1, 1);
    float curveDurationA = 15.0f;
    float curveDurationB = 20.0f;
    float frequencyA = 10.0f;
    float frequencyB = 20.0f;
    /// Feet.
    float minAltitude = -Inf;
    float maxAltitude = Inf;
    float minMPH = -Inf;
    float maxMPH = Inf;

    /// Whether the zone pushed its target in the last step.
    bool IsActive() const { return m_active; }
    Vec3 Direction() const { return m_dir; }

protected:
    void OnStart() override;
    void OnPhysicsStep() override;
    void OnTriggerEnter(engine::Collider& other) override;
    void OnTriggerExit(engine::Collider& other) override;

private:
    void DrawInputs();
    bool ConditionsHold() const;
    int CountInside() const;

    bool m_usable = false;
    engine::Ref<AirplaneInformation> m_info;
    bool m_hasTrigger = false;
    int m_inside = 0;
    bool m_active = false;
    Vec3 m_dir{0.0f};
    float m_frequency = 0.0f;
    float m_curveDuration = 1.0f;
    double m_lastTime = 0.0;
};

}  // namespace kit::vehicles

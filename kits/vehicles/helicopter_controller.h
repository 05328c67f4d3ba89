// helicopter_controller.h -- the arcade helicopter: engine force fading with height, stick tilt, turn and
// rotors.
#pragma once

#include <array>
#include <memory>
#include <optional>

#include "engine/audio/audio_source.h"
#include "engine/core/component.h"
#include "engine/physics/rigidbody.h"
#include "engine/physics/wheel_collider.h"

namespace kit::vehicles {

using engine::Quat;
using engine::Vec2;
using engine::Vec3;

/// The inputs a replica needs to follow a flown helicopter.
struct HeliInputs {
    /// Stick axes, -1 .. 1.
    float horizontal = 0.0f;
    float vertical = 0.0f;
    /// -1 (engine force down) .. 1 (up).
    float throttle = 0.0f;
    /// -1 .. 1.
    float turn = 0.0f;
    /// 0 .. MaxEngineForce.
    float engineForce = 0.0f;
};

/// Spins its object about one local axis at RotarSpeed degrees per second, every frame.
class HeliRotorController : public engine::Component {
public:
    enum class Axis { X = 0, Y = 1, Z = 2 };
    Axis RotateAxis = Axis::Y;

    /// Degrees per second, clamped to 0..3000.
    float RotarSpeed() const { return m_speed; }
    void SetRotarSpeed(float degreesPerSecond);
    float RotateDegree() const { return m_degree; }

protected:
    void OnStart() override;
    void OnFrame() override;

private:
    float m_speed = 0.0f;
    float m_degree = 0.0f;
    Vec3 m_original{0.0f};
};

/// Lifts, tilts, pushes and turns the helicopter body every physics step. Needs a Rigidbody on its object.
class HelicopterController : public engine::Component {
public:
    float MaxEngineForce = 30.0f;
    float TurnForce = 3.0f;
    float ForwardForce = 10.0f;
    /// Largest pitch and roll tilt, degrees.
    float ForwardTiltForce = 20.0f;
    float TurnTiltForce = 30.0f;
    /// World height at which the lift has faded to nothing.
    float EffectiveHeight = 100.0f;
    float turnTiltForcePercent = 1.5f;
    float turnForcePercent = 1.3f;
    float volume = 1.0f;
    Vec3 m_CentreOfMassOffset{0.0f};
    std::shared_ptr<const engine::AudioClip> helicopterSound;
    /// Set on the driver's client while it flies: the stick follows the "Horizontal"/"Vertical" axes.
    bool isPilot = false;

    void SetRotors(HeliRotorController* main, HeliRotorController* tail);
    /// Landing gear; meshes (may be null) are put at the wheels each step.
    void SetWheels(const std::array<engine::WheelCollider*, 3>& wheels,
                   const std::array<engine::Transform*, 3>& meshes);

    /// -1 .. 1 each.
    void SetHorizontal(float h);
    void SetVertical(float v);
    void SetThrottle(float t);
    void SetTurn(float t);
    float Horizontal() const { return m_horizontal; }
    float Vertical() const { return m_vertical; }
    float Throttle() const { return m_throttle; }
    float Turn() const { return m_turn; }

    /// 0 .. MaxEngineForce; setting it also sets the rotor speeds (main x80, tail x40).
    float EngineForce() const { return m_engineForce; }
    void SetEngineForce(float force);

    HeliInputs GetInputs() const { return {m_horizontal, m_vertical, m_throttle, m_turn, m_engineForce}; }
    /// Non-finite values become 0; axes clamped to -1..1, engine force to 0..MaxEngineForce.
    HeliInputs ClampInputs(HeliInputs in) const;
    /// Replay of streamed inputs (clamped).
    void ApplyInputs(const HeliInputs& in);

    /// Parked, every wheel of the gear holds; flown, only the nose wheel's brake drags as on the ground.
    void SetParked(bool parked);
    bool Parked() const { return m_parked; }

    /// Starts or stops the engine loop.
    void SetSound(bool on);
    bool IsSoundOn() const { return m_startedSound; }
    engine::AudioSource* SoundSource() const { return m_source; }

    bool IsOnGround() const { return m_onGround; }
    /// Stick state: x sideways, y forward, -1 .. 1.
    Vec2 Move() const { return m_move; }
    /// Current tilt: x roll, y pitch, degrees.
    Vec2 Tilt() const { return m_tilt; }
    /// The height at which lift equals weight at an engine force (none when it cannot lift the weight).
    std::optional<float> HoverHeight(float engineForce) const;
    /// The forward push of the last physics step, N (never negative).
    float ForwardPush() const { return m_forwardPush; }
    engine::Rigidbody* Body() const { return m_body; }
    HeliRotorController* MainRotor() const { return m_mainRotor; }
    HeliRotorController* TailRotor() const { return m_tailRotor; }

protected:
    void OnCreate() override;
    void OnStart() override;
    void OnPhysicsStep() override;
    void OnCollisionEnter(const engine::Collision& collision) override;
    void OnCollisionExit(const engine::Collision& collision) override;
    void OnDestroy() override;

private:
    void ApplyTilt(float dt);
    void ApplyControl(float dt);
    void ApplyLift();
    void ApplyMovement(float dt);
    void UpdateGear();

    engine::Rigidbody* m_body = nullptr;
    HeliRotorController* m_mainRotor = nullptr;
    HeliRotorController* m_tailRotor = nullptr;
    std::array<engine::WheelCollider*, 3> m_wheels{};
    std::array<engine::Transform*, 3> m_wheelMeshes{};
    engine::AudioSource* m_source = nullptr;
    bool m_startedSound = false;
    bool m_onGround = true;
    bool m_parked = false;

    float m_horizontal = 0.0f;
    float m_vertical = 0.0f;
    float m_throttle = 0.0f;
    float m_turn = 0.0f;
    float m_engineForce = 0.0f;
    Vec2 m_move{0.0f};
    Vec2 m_tilt{0.0f};
    float m_hTurn = 0.0f;
    float m_forwardPush = 0.0f;
};

}  // namespace kit::vehicles

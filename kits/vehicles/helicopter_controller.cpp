// helicopter_controller.cpp -- engine force, lift fading with height, stick tilt, forward push, yaw and
// rotors.
#include "kits/vehicles/helicopter_controller.h"
#include "kits/vehicles/input_range.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/physics_world.h"

namespace kit::vehicles {

using namespace engine;

// --- HeliRotorController ---

void HeliRotorController::SetRotarSpeed(float degreesPerSecond) {
    // A non-finite speed becomes 0 and stops the rotor. The speeds SetEngineForce sends at the
    // default limit of 30, 2400 for the main rotor and 1200 for the tail, stay below this cap.
    m_speed = math::Clamp(Finite(degreesPerSecond), 0.0f, 3000.0f);
}

void HeliRotorController::OnStart() {
    // OnFrame builds its rotation from these saved angles, so the mounting angles on the two axes
    // that don't spin are kept.
    m_original = GetTransform().LocalEulerAngles();
}

void HeliRotorController::OnFrame() {
    // Wrapping keeps the angle small, so a long flight doesn't cost float precision. At 2400
    // degrees per second and a 0.02 s frame, 350 becomes 398 and wraps to 38.
    m_degree = math::Repeat(m_degree + m_speed * GetWorld().GetTime().DeltaTime(), 360.0f);
    Vec3 e = m_original;
    e[static_cast<int>(RotateAxis)] = m_degree;
    GetTransform().SetLocalEulerAngles(e);
}

// --- HelicopterController ---

void HelicopterController::SetRotors(HeliRotorController* main, HeliRotorController* tail) {
    m_mainRotor = main;
    m_tailRotor = tail;
}

void HelicopterController::SetWheels(const std::array<WheelCollider*, 3>& wheels,
                                     const std::array<Transform*, 3>& meshes) {
    m_wheels = wheels;
    m_wheelMeshes = meshes;
}

// While isPilot is set, OnPhysicsStep overwrites the horizontal and vertical values from the input
// axes. Throttle and turn come through their setters in either case.
void HelicopterController::SetHorizontal(float h) {
    m_horizontal = Axis(h);
}
void HelicopterController::SetVertical(float v) {
    m_vertical = Axis(v);
}
void HelicopterController::SetThrottle(float t) {
    m_throttle = Axis(t);
}
void HelicopterController::SetTurn(float t) {
    m_turn = Axis(t);
}

void HelicopterController::SetEngineForce(float force) {
    // The inner max keeps the clamp's range valid if MaxEngineForce is set below zero; the force
    // is then held at 0.
    m_engineForce = math::Clamp(Finite(force), 0.0f, std::max(MaxEngineForce, 0.0f));
    if (m_mainRotor) {
        m_mainRotor->SetRotarSpeed(m_engineForce * 80.0f);
    }
    if (m_tailRotor) {
        m_tailRotor->SetRotarSpeed(m_engineForce * 40.0f);
    }
}

HeliInputs HelicopterController::ClampInputs(HeliInputs in) const {
    in.horizontal = Axis(in.horizontal);
    in.vertical = Axis(in.vertical);
    in.throttle = Axis(in.throttle);
    in.turn = Axis(in.turn);
    in.engineForce = math::Clamp(Finite(in.engineForce), 0.0f, std::max(MaxEngineForce, 0.0f));
    return in;
}

// Move and tilt are not in the inputs: a replica rebuilds them from the stick values in its own
// physics steps. The force goes through SetEngineForce so that the rotor speeds follow it.
void HelicopterController::ApplyInputs(const HeliInputs& in) {
    const HeliInputs c = ClampInputs(in);
    m_horizontal = c.horizontal;
    m_vertical = c.vertical;
    m_throttle = c.throttle;
    m_turn = c.turn;
    SetEngineForce(c.engineForce);
}

// Solves ApplyLift for balance with a level body: (1 - y / EffectiveHeight) * engineForce = g.
// With g 9.81, force 20 and EffectiveHeight 100, the height is about 51. Mass cancels out because
// the lift is scaled by it.
std::optional<float> HelicopterController::HoverHeight(float engineForce) const {
    const float g = glm::length(GetPhysics(GetWorld()).Gravity());
    if (engineForce <= g || EffectiveHeight <= 0.0f) {
        return std::nullopt;
    }
    return EffectiveHeight * (1.0f - g / engineForce);
}

void HelicopterController::OnCreate() {
    m_body = GetComponent<Rigidbody>();
}

void HelicopterController::OnStart() {
    // The offset is read here and nowhere else, so it and the wheels must be set before this runs.
    // Without a nose wheel it is not applied.
    if (m_wheels[0]) {
        if (Rigidbody* rb = m_wheels[0]->AttachedRigidbody()) {
            rb->SetCenterOfMass(m_CentreOfMassOffset);
        }
    }
    // Brake torques reach the wheels through SetParked alone, so this repeats a choice that may
    // have been made before the wheels were known.
    SetParked(m_parked);
}

void HelicopterController::SetParked(bool parked) {
    m_parked = parked;
    constexpr float NoseBrake = 1000.0f;
    // Enough to hold the whole body on a hillside, on whichever wheels touch it.
    constexpr float ParkBrake = 3000.0f;
    for (std::size_t i = 0; i < m_wheels.size(); ++i) {
        if (WheelCollider* w = m_wheels[i]) {
            w->SetBrakeTorque(parked ? ParkBrake : (i == 0 ? NoseBrake : 0.0f));
        }
    }
}

// The order matters: the tilt uses the stick state left by the previous step, ApplyControl then
// updates stick and engine force, and lift and push use the new values. UpdateGear comes last, so
// its ground flag serves the next step.
void HelicopterController::OnPhysicsStep() {
    if (!m_body) {
        return;
    }
    const float dt = GetWorld().GetTime().DeltaTime();
    if (isPilot) {
        const Input& input = GetInput(GetWorld());
        m_horizontal = Axis(input.GetAxis("Horizontal"));
        m_vertical = Axis(input.GetAxis("Vertical"));
    }
    // Replicas tilt too, from the replayed stick, so their lift points where the driver's does.
    ApplyTilt(dt);
    ApplyControl(dt);
    ApplyLift();
    ApplyMovement(dt);
    if (m_startedSound && m_source) {
        // Pitch follows the engine force up to 10 and stays at 1 above that.
        m_source->SetPitch(math::Clamp(m_engineForce / 10.0f, 0.0f, 1.0f));
        m_source->SetVolume(volume);
    }
    UpdateGear();
}

void HelicopterController::ApplyTilt(float dt) {
    // Each step covers a share dt of the remaining way. With full sideways stick, a 30 degree
    // limit and dt 0.02, the roll goes 0, 0.6, 1.188 and so on.
    m_tilt.x = math::Lerp(m_tilt.x, m_move.x * TurnTiltForce, dt);
    m_tilt.y = math::Lerp(m_tilt.y, m_move.y * ForwardTiltForce, dt);
    // With the stick at rest and the rotor giving nothing (or the gear down), the ground holds the body:
    // setting its rotation every step would undo what the suspension and the slope did and ratchet it
    // over its wheels. Leaning past what a hillside gives (knocked over), it is still set upright.
    constexpr float LevelDegrees = 0.01f;
    constexpr float MaxRestingLean = 0.96f;  // cos of about 16 degrees
    // The exact comparison of m_move with zero can succeed because settle in ApplyControl returns
    // exactly 0 when a released stick crosses the centre.
    if ((m_onGround || m_engineForce == 0.0f) && GetTransform().Up().y > MaxRestingLean &&
        m_move == Vec2{0.0f} && std::abs(m_tilt.x) < LevelDegrees && std::abs(m_tilt.y) < LevelDegrees) {
        m_tilt = Vec2{0.0f};
        return;
    }
    // Yaw is read back from the body, so the turning torques keep their effect, while pitch and
    // roll are replaced by the stick's tilt.
    const float yaw = GetTransform().LocalEulerAngles().y;
    GetTransform().SetLocalRotation(math::Euler(m_tilt.y, yaw, -m_tilt.x));
}

void HelicopterController::ApplyControl(float dt) {
    // The stick springs back to centre unless held.
    auto springBack = [dt](float axis) { return axis > 0.0f ? -dt : (axis < 0.0f ? dt : 0.0f); };
    // A step of dt means a fully deflected stick needs about one second to return to the centre.
    float forwardStep = springBack(m_move.y);
    float sideStep = springBack(m_move.x);
    // Counted per physics step, not per second: full throttle needs 300 steps from 0 to the
    // default 30. It works on the ground too, or the helicopter could not take off.
    SetEngineForce(m_engineForce + m_throttle * 0.1f);
    // On the ground the stick and the yaw input have no effect and the spring-back alone runs. In
    // the air a held axis replaces the spring-back instead of adding to it.
    if (!m_onGround) {
        if (m_vertical != 0.0f) {
            forwardStep = m_vertical * dt;
        }
        if (m_horizontal != 0.0f) {
            sideStep = m_horizontal * dt;
        }
        // Yaw weakens with forward or backward stick: the default factor is 1.3 at the centre and
        // 0.3 at full deflection.
        m_body->AddRelativeTorque(
            Vec3{0, m_turn * (turnForcePercent - std::abs(m_move.y)) * m_body->Mass(), 0});
    }
    // Without this a stick let go right at centre would hover at +-dt forever.
    auto settle = [dt](float v, float step) {
        const float next = math::Clamp(v + step, -1.0f, 1.0f);
        return (v > 0.0f) != (next > 0.0f) && std::abs(next) < dt ? 0.0f : next;
    };
    m_move.x = settle(m_move.x, sideStep);
    m_move.y = settle(m_move.y, forwardStep);
}

void HelicopterController::ApplyLift() {
    // Height is measured from world y = 0, not from the terrain below. At y 50 of 100 half the
    // lift is left; below 0 it is full, and an EffectiveHeight of 0 or less gives none.
    const float h = EffectiveHeight > 0.0f ? math::Clamp01(m_body->Position().y / EffectiveHeight) : 1.0f;
    m_body->AddRelativeForce(Vec3{0, (1.0f - h) * m_engineForce * m_body->Mass(), 0});
}

void HelicopterController::ApplyMovement(float dt) {
    // Sideways stick also turns the body, less so at full forward: with x = 1 the result is 1 at y
    // = 0 and 0.5 at y = 1. Pulling back leaves x unchanged.
    const float t = math::Lerp(m_move.x, m_move.x * (turnTiltForcePercent - std::abs(m_move.y)),
                               std::max(0.0f, m_move.y));
    // TurnForce is both the target and the rate of approach. With 3, t = 1 and dt 0.02, the first
    // step goes from 0 to 0.18.
    m_hTurn = math::Lerp(m_hTurn, TurnForce * t, dt * TurnForce);
    m_body->AddRelativeTorque(Vec3{0, m_hTurn * m_body->Mass(), 0});
    // Forward only: pulling back slows by tilt, never by a backward push.
    m_forwardPush = std::max(0.0f, m_move.y * ForwardForce * m_body->Mass());
    m_body->AddRelativeForce(Vec3{0, 0, m_forwardPush});
}

// Without a nose wheel this returns early, and the collision callbacks alone change m_onGround.
void HelicopterController::UpdateGear() {
    if (!m_wheels[0]) {
        return;
    }
    bool all = true;
    for (std::size_t i = 0; i < m_wheels.size(); ++i) {
        WheelCollider* w = m_wheels[i];
        if (!w) {
            continue;
        }
        if (m_wheelMeshes[i]) {
            Vec3 p;
            Quat r;
            w->GetWorldPose(p, r);
            m_wheelMeshes[i]->SetPositionAndRotation(p, r);
        }
        WheelHit hit;
        // The helicopter counts as grounded when every wheel that is set touches something. After
        // the first miss the other wheels are not tested, but the loop goes on so that their
        // meshes are still placed.
        all = all && w->GetGroundHit(hit) && hit.normal != Vec3{0.0f};
    }
    m_onGround = all;
}

// With a nose wheel set, this holds until the next UpdateGear recomputes the flag from the wheels.
void HelicopterController::OnCollisionEnter(const Collision& /*collision*/) {
    m_onGround = true;
}

void HelicopterController::OnCollisionExit(const Collision& /*collision*/) {
    m_onGround = false;
}

void HelicopterController::SetSound(bool on) {
    // Repeated calls with the same state must not add a second AudioSource.
    if (on == m_startedSound) {
        return;
    }
    if (on) {
        m_source = &GetObject().AddComponent<AudioSource>();
        m_source->SetClip(helicopterSound);
        // Silent at first; OnPhysicsStep sets the real volume and pitch.
        m_source->SetVolume(0.0f);
        m_source->SetLoop(true);
        // A random start point keeps several helicopters from playing the loop in step. The length
        // check avoids drawing from an empty range.
        if (helicopterSound && helicopterSound->Length() > 0.0f) {
            m_source->SetTime(GetWorld().Rng().Range(0.0f, helicopterSound->Length()));
        }
        m_source->SetMinDistance(5.0f);
        m_source->SetMaxDistance(50.0f);
        m_source->SetSpatialBlend(1.0f);
        m_source->Play();
        m_startedSound = true;
        return;
    }
    if (m_source) {
        GetWorld().Destroy(*m_source);
        // Cleared so that OnPhysicsStep and SoundSource don't use the destroyed source.
        m_source = nullptr;
    }
    m_startedSound = false;
}

void HelicopterController::OnDestroy() {
    m_source = nullptr;
}

}  // namespace kit::vehicles

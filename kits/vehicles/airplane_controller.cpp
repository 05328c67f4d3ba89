// airplane_controller.cpp -- the airplane's controller stepping its modules, its flight read-outs, wind
// zones.
#include "kits/vehicles/airplane_controller.h"
#include "kits/vehicles/input_range.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"

namespace kit::vehicles {

using namespace engine;

// --- AirplaneController ---

void AirplaneController::SetThrottle(float t) {
    // Without an input module the value is dropped; the other setters treat a missing module the
    // same way.
    if (input) {
        input->SetThrottle(t);
    }
}
void AirplaneController::SetHorizontal(float roll) {
    if (input) {
        input->SetHorizontal(roll);
    }
}
void AirplaneController::SetVertical(float pitch) {
    if (input) {
        input->SetVertical(pitch);
    }
}
void AirplaneController::SetTurn(float yaw) {
    if (input) {
        input->SetTurn(yaw);
    }
}
void AirplaneController::SetSound(bool on) {
    if (engine) {
        engine->SetSound(on);
    }
}

void AirplaneController::SetPilot(bool pilot) {
    isPilot = pilot;
    // Tries the start at once instead of at the next physics step.
    StartEngineForPilot();
}

// Acts only on the change from no pilot to pilot, remembered in m_wasPilot, so an engine that goes
// off during the flight is not restarted every step.
void AirplaneController::StartEngineForPilot() {
    // Parking and the wait for ownership leave the engine off; the pilot gets it running while there is fuel.
    if (isPilot && !m_wasPilot && engine && engine->IsOff() &&
        !(engine->fuelTank && engine->fuelTank->IsEmpty())) {
        engine->SetRPM(std::max(engine->RPM(), 1.0f));
    }
    m_wasPilot = isPilot;
}

// A missing module leaves its fields at the defaults of AirplaneInputs.
AirplaneInputs AirplaneController::GetInputs() const {
    AirplaneInputs out;
    if (input) {
        out.roll = input->Roll();
        out.pitch = input->Pitch();
        out.yaw = input->Yaw();
        out.throttle = input->Throttle();
    }
    if (engine) {
        out.rpm = engine->RPM();
    }
    return out;
}

AirplaneInputs AirplaneController::ClampInputs(AirplaneInputs in) const {
    in.roll = Axis(in.roll);
    in.pitch = Axis(in.pitch);
    in.yaw = Axis(in.yaw);
    in.throttle = Axis(in.throttle);
    // With maxRPM 2500, a value of 4000 becomes 2500. No engine, or a negative maxRPM, narrows the
    // range to 0..0. Finite comes first because comparisons with NaN are false and could let it
    // through the clamp.
    in.rpm = math::Clamp(Finite(in.rpm), 0.0f, engine ? std::max(engine->maxRPM, 0.0f) : 0.0f);
    return in;
}

// Works on a clamped copy, so callers may pass raw values. The rpm goes straight to the engine
// rather than through the throttle.
void AirplaneController::ApplyInputs(const AirplaneInputs& in) {
    const AirplaneInputs c = ClampInputs(in);
    SetHorizontal(c.roll);
    SetVertical(c.pitch);
    SetTurn(c.yaw);
    SetThrottle(c.throttle);
    if (engine) {
        engine->SetRPM(c.rpm);  // an empty tank stays off
    }
}

void AirplaneController::OnCreate() {
    m_body = GetComponent<Rigidbody>();
}

void AirplaneController::OnStart() {
    if (!m_body) {
        return;
    }
    m_body->SetMass(MassKg());
    if (centerOfGravity) {
        // LocalPosition is relative to the marker's parent, so the marker is expected to be a
        // direct child of the airplane.
        m_body->SetCenterOfMass(centerOfGravity->LocalPosition());
    }
    for (AirplaneWheel* w : wheels) {
        if (w) {
            w->InitWheel();
        }
    }
    // Aerodynamics is set up only together with an input module, so input has to be assigned
    // before the start; OnPhysicsStep also does nothing without one.
    if (input) {
        input->SetController(this);
        if (aerodynamics) {
            aerodynamics->InitAerodynamics(*m_body, *input);
        }
    }
}

void AirplaneController::OnPhysicsStep() {
    if (!m_body || !input) {
        return;
    }
    const float dt = GetWorld().GetTime().DeltaTime();
    // Comes before HandleEngine, so a new pilot's engine is handled as started within the same
    // step.
    StartEngineForPilot();
    if (engine) {
        engine->HandleEngine(*m_body, input->StickyThrottle(), dt);
    }
    if (aerodynamics) {
        // One grounded wheel is enough. Empty entries and wheels without a collider count as off
        // the ground.
        const bool onGear = std::any_of(wheels.begin(), wheels.end(), [](const AirplaneWheel* w) {
            return w != nullptr && w->Collider() != nullptr && w->Collider()->IsGrounded();
        });
        aerodynamics->UpdateAerodynamics(dt, onGear);
    }
    for (AirplaneControlSurface* s : controlSurfaces) {
        if (s) {
            s->HandleControlSurface(*input);
        }
    }
    for (AirplaneWheel* w : wheels) {
        if (w) {
            w->HandleWheel(*input, dt);
        }
    }
}

// --- AirplaneInformation ---

void AirplaneInformation::OnCreate() {
    m_controller = GetComponent<AirplaneController>();
}

void AirplaneInformation::OnPhysicsStep() {
    if (!m_controller) {
        return;
    }
    const Vec3 pos = GetTransform().Position();
    // Height above sea level takes world y = 0 as the sea: 100 m reads about 328 ft.
    m_msl = pos.y * MetresToFeet;
    QueryFilter filter;
    // The ray starts inside the airplane, so its own body is left out; ignoring triggers keeps
    // volumes such as wind zones from counting as ground.
    filter.ignoreBody = m_controller->Body();
    filter.triggers = QueryTriggerInteraction::Ignore;
    // With nothing below, the last height above ground stays. The rpm and fuel readings below also
    // keep their last values without an engine or tank, while the speed drops to 0 without
    // aerodynamics.
    if (auto hit = GetPhysics(GetWorld()).Raycast(pos, -math::Up, math::Infinity, filter)) {
        m_agl = (pos.y - hit->point.y) * MetresToFeet;
    }
    if (AirplaneEngine* e = m_controller->engine) {
        m_rpm = e->RPM();
        if (e->fuelTank) {
            m_fuel = e->fuelTank->CurrentFuel();
            m_fuelNormalized = e->fuelTank->NormalizedFuel();
        }
    }
    m_mph = m_controller->Aero() ? m_controller->Aero()->MPH() : 0.0f;
}

// --- ExternalForceController ---

void ExternalForceController::OnStart() {
    // A zone without a trigger collider has no bounds, and ConditionsHold then skips the inside
    // test.
    m_hasTrigger = false;
    for (Collider* c : GetObject().GetComponents<Collider>()) {
        m_hasTrigger = m_hasTrigger || c->IsTrigger();
    }
    m_inside = CountInside();
    // m_usable is set only here, so the target must be assigned before the start. Missing flight
    // information matters only if some limit is finite.
    if (AirplaneController* target = planeTarget.Get()) {
        m_info = target->GetComponent<AirplaneInformation>();
        const bool limits = std::isfinite(minAltitude) || std::isfinite(maxAltitude) ||
                            std::isfinite(minMPH) || std::isfinite(maxMPH);
        if (!m_info && limits) {
            GetWorld().GetLog().Warning(
                "wind zone {}: its airplane has no flight information, so its altitude and "
                "speed limits cannot be checked",
                GetObject().Name());
        } else {
            m_usable = true;
        }
    }
    // The first wait of a variable wind counts from the start.
    m_lastTime = GetWorld().GetTime().FixedTime();
    DrawInputs();
}

// Counts overlapping colliders, not airplanes: three colliders of the body inside one trigger give
// 3. The enter and exit events count per collider too, so the airplane is outside only when the
// last one has left.
int ExternalForceController::CountInside() const {
    // A zone added around an airplane that is already inside gets no enter event: look once.
    AirplaneController* target = planeTarget.Get();
    Rigidbody* body = target != nullptr ? target->Body() : nullptr;
    if (body == nullptr) {
        return 0;
    }
    QueryFilter filter = PhysicsWorld::AllLayersFilter();
    filter.triggers = QueryTriggerInteraction::Ignore;
    PhysicsWorld& physics = GetPhysics(GetWorld());
    const Transform& t = GetTransform();
    int inside = 0;
    auto count = [&](const std::vector<Collider*>& hits) {
        for (Collider* c : hits) {
            inside += c->AttachedRigidbody() == body ? 1 : 0;
        }
    };
    for (BoxCollider* box : GetObject().GetComponents<BoxCollider>()) {
        if (box->IsTrigger()) {
            // The overlap takes half extents: a size of 10 at scale 2 gives 10 on that axis.
            count(physics.OverlapBox(t.TransformPoint(box->Center()), box->Size() * t.LossyScale() * 0.5f,
                                     t.Rotation(), filter));
        }
    }
    for (SphereCollider* sphere : GetObject().GetComponents<SphereCollider>()) {
        if (sphere->IsTrigger()) {
            const Vec3 scale = t.LossyScale();
            // A sphere stays round under uneven scale by taking the largest axis: radius 5 at
            // scale (1, 2, 1) becomes 10.
            count(physics.OverlapSphere(t.TransformPoint(sphere->Center()),
                                        sphere->Radius() * std::max({scale.x, scale.y, scale.z}), filter));
        }
    }
    return inside;
}

// Each direction component is drawn separately between its two bounds. Sorting every pair lets A
// and B be given in either order.
void ExternalForceController::DrawInputs() {
    Random& rng = GetWorld().Rng();
    m_dir = directionA;
    if (type == ForceType::Variable) {
        for (int i = 0; i < 3; ++i) {
            m_dir[i] =
                rng.Range(std::min(directionA[i], directionB[i]), std::max(directionA[i], directionB[i]));
        }
    }
    m_frequency = rng.Range(std::min(frequencyA, frequencyB), std::max(frequencyA, frequencyB));
    // The floor keeps the division by m_curveDuration in OnPhysicsStep valid when both durations
    // are 0.
    m_curveDuration = std::max(
        rng.Range(std::min(curveDurationA, curveDurationB), std::max(curveDurationA, curveDurationB)), 1e-3f);
}

bool ExternalForceController::ConditionsHold() const {
    // An infinite bound means no limit on that side. With a minimum of 1000 ft and no maximum, 500
    // fails and 1500 passes.
    const bool anyAltitude = std::isfinite(minAltitude) || std::isfinite(maxAltitude);
    const bool anySpeed = std::isfinite(minMPH) || std::isfinite(maxMPH);
    if (anyAltitude && (!m_info || m_info->MSL() < minAltitude || m_info->MSL() > maxAltitude)) {
        return false;
    }
    if (anySpeed && (!m_info || m_info->MPH() < minMPH || m_info->MPH() > maxMPH)) {
        return false;
    }
    return !m_hasTrigger || m_inside > 0;
}

void ExternalForceController::OnPhysicsStep() {
    // Stays false on every early return, so the zone counts as active only in steps that apply a
    // force.
    m_active = false;
    AirplaneController* target = planeTarget.Get();
    Rigidbody* body = target != nullptr ? target->Body() : nullptr;
    if (!m_usable || body == nullptr || !ConditionsHold()) {
        return;
    }
    float force = forceA;
    float torque = torqueA;
    if (type == ForceType::Variable) {
        const double now = GetWorld().GetTime().FixedTime();
        // A cycle is m_frequency seconds of calm, then m_curveDuration seconds of gust. With 4 and
        // 2, an elapsed time of 5 gives k = 0.5. The subtraction is done in double, so a long
        // session does not coarsen it.
        const float elapsed = static_cast<float>(now - m_lastTime);
        if (elapsed < m_frequency) {
            return;
        }
        // Starts a new cycle with fresh values. The clock also runs while the conditions fail, so
        // an airplane entering after a long absence lands here and first gets a full wait.
        if (elapsed > m_frequency + m_curveDuration) {
            m_lastTime = now;
            DrawInputs();
            return;
        }
        const float k = (elapsed - m_frequency) / m_curveDuration;
        force = math::Lerp(forceA, forceB, forceCurve.Evaluate(k));
        torque = math::Lerp(torqueA, torqueB, torqueCurve.Evaluate(k));
    }
    m_active = true;
    // m_dir is not normalised, so its length scales the push: (0, 0, 2) with force 10 gives 20.
    // The torque axis below is normalised, and its strength comes from torque alone.
    body->AddForce(m_dir * force, forceMode);
    if (simulateTorque) {
        // The axis is at right angles to both up and wind: up (0, 1, 0) with wind (1, 0, 0) gives
        // (0, 0, -1).
        const Vec3 axis = glm::cross(target->GetTransform().Up(), m_dir);
        const float length = glm::length(axis);
        if (length > 1e-4f) {  // wind along the up axis has no turning axis
            body->AddTorque(axis / length * torque, forceMode);
        }
    }
}

void ExternalForceController::OnTriggerEnter(Collider& other) {
    if (planeTarget && other.AttachedRigidbody() == planeTarget->Body()) {
        ++m_inside;
    }
}

void ExternalForceController::OnTriggerExit(Collider& other) {
    if (planeTarget && other.AttachedRigidbody() == planeTarget->Body()) {
        // An exit whose enter was never counted must not take the count below 0, or it would
        // cancel the next enter.
        m_inside = std::max(0, m_inside - 1);
    }
}

}  // namespace kit::vehicles

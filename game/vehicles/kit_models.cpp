// kit_models.cpp -- the motorbike, helicopter and airplane kits as vehicle models.
#include "engine/core/world.h"
#include "game/vehicles/vehicle_inputs.h"
#include "game/vehicles/wind_zone.h"
#include "kits/vehicles/airplane_controller.h"
#include "kits/vehicles/bike_controller.h"
#include "kits/vehicles/helicopter_controller.h"

namespace game {

// ---- motorbike ----

kit::vehicles::BikeController* BikeModel::Kit() const {
    // Null when the reference no longer resolves; the setters in VehicleController then do
    // nothing.
    return bike.Get();
}

// Without a bike the default inputs come back, so a caller needs no check of its own.
VehicleInputs BikeModel::Read() const {
    VehicleInputs in;
    if (const kit::vehicles::BikeController* b = bike.Get()) {
        in.syncSteerInput = b->SteerInput();
        in.syncAccelInput = b->AccelInput();
        in.motoBrakeInput = b->BrakeInput();
    }
    return in;
}

void BikeModel::Write(const VehicleInputs& in) {
    if (kit::vehicles::BikeController* b = bike.Get()) {
        // Filled by position as accel, steer, brake, which is not the order of the reads above.
        b->ApplyInputs({in.syncAccelInput, in.syncSteerInput, in.motoBrakeInput});
        // Undoes Park: a write takes the bike out of park even if it repeats the current inputs,
        // which is what CompleteDriverEntry relies on with Write(Read()).
        b->SetHandbrake(false);
    }
}

void BikeModel::Park() {
    if (kit::vehicles::BikeController* b = bike.Get()) {
        b->ApplyInputs({});
        b->SetHandbrake(true);
    }
}

void BikeModel::SetSound(bool on) {
    if (kit::vehicles::BikeAudio* a = audio.Get()) {
        a->SetSound(on);
    }
}

bool BikeModel::SoundOn() const {
    const kit::vehicles::BikeAudio* a = audio.Get();
    return a != nullptr && a->IsOn();
}

// ---- helicopter ----

kit::vehicles::HelicopterController* HelicopterModel::Kit() const {
    return heli.Get();
}

InputRanges HelicopterModel::Ranges() const {
    InputRanges r;
    const kit::vehicles::HelicopterController* h = heli.Get();
    // The limit comes from the kit, so it follows this helicopter's own setting; with no
    // helicopter it is 0.
    r.engineMax = h != nullptr ? h->MaxEngineForce : 0.0f;
    return r;
}

VehicleInputs HelicopterModel::Read() const {
    VehicleInputs in;
    if (const kit::vehicles::HelicopterController* h = heli.Get()) {
        // One copy is taken, so the five values belong to the same moment.
        const kit::vehicles::HeliInputs s = h->GetInputs();
        in.horizontal = s.horizontal;
        in.vertical = s.vertical;
        in.throttle = s.throttle;
        in.turn = s.turn;
        in.engineForce = s.engineForce;
    }
    return in;
}

void HelicopterModel::Write(const VehicleInputs& in) {
    if (kit::vehicles::HelicopterController* h = heli.Get()) {
        h->ApplyInputs({in.horizontal, in.vertical, in.throttle, in.turn, in.engineForce});
        // The counterpart of SetParked(true) in Park.
        h->SetParked(false);
    }
}

void HelicopterModel::Park() {
    if (kit::vehicles::HelicopterController* h = heli.Get()) {
        h->SetHorizontal(0.0f);
        h->SetVertical(0.0f);
        // The lowest throttle that VehicleController can pass, not the neutral 0. No engine force
        // is written here, whereas the airplane's Park passes 0 for its rpm.
        h->SetThrottle(-1.0f);
        h->SetTurn(0.0f);
        h->SetParked(true);
    }
}

void HelicopterModel::SetSound(bool on) {
    if (kit::vehicles::HelicopterController* h = heli.Get()) {
        h->SetSound(on);
    }
}

bool HelicopterModel::SoundOn() const {
    const kit::vehicles::HelicopterController* h = heli.Get();
    return h != nullptr && h->IsSoundOn();
}

void HelicopterModel::SetPilot(bool on) {
    if (kit::vehicles::HelicopterController* h = heli.Get()) {
        h->isPilot = on;
    }
}

// ---- airplane ----

kit::vehicles::AirplaneController* AirplaneModel::Kit() const {
    return plane.Get();
}

InputRanges AirplaneModel::Ranges() const {
    InputRanges r;
    const kit::vehicles::AirplaneController* p = plane.Get();
    // Either the airplane or its engine may be missing, and the maximum is then 0. The unit is
    // rpm, as for engineForce in Read.
    r.engineMax = p != nullptr && p->engine != nullptr ? p->engine->maxRPM : 0.0f;
    return r;
}

VehicleInputs AirplaneModel::Read() const {
    VehicleInputs in;
    if (const kit::vehicles::AirplaneController* p = plane.Get()) {
        const kit::vehicles::AirplaneInputs s = p->GetInputs();
        // The shared fields carry the airplane's axes: horizontal is roll, vertical is pitch, turn
        // is yaw and engineForce is rpm. Write must keep this mapping, or a Read followed by a
        // Write would mix up the controls.
        in.horizontal = s.roll;
        in.vertical = s.pitch;
        in.throttle = s.throttle;
        in.turn = s.yaw;
        in.engineForce = s.rpm;
    }
    return in;
}

void AirplaneModel::Write(const VehicleInputs& in) {
    if (kit::vehicles::AirplaneController* p = plane.Get()) {
        // Filled by position with turn ahead of throttle; the helicopter's list has these two the
        // other way round.
        p->ApplyInputs({in.horizontal, in.vertical, in.turn, in.throttle, in.engineForce});
    }
}

void AirplaneModel::Park() {
    if (kit::vehicles::AirplaneController* p = plane.Get()) {
        // The fourth value is the throttle, where -1 lowers the engine setting and brakes the
        // wheels. No separate parked flag is set here, so the next Write simply replaces these
        // values.
        p->ApplyInputs({0.0f, 0.0f, 0.0f, -1.0f, 0.0f});
    }
}

void AirplaneModel::SetSound(bool on) {
    // Remembered even when the airplane cannot be reached.
    m_sound = on;
    if (kit::vehicles::AirplaneController* p = plane.Get()) {
        p->SetSound(on);
    }
}

void AirplaneModel::OnStart() {
    if (kit::vehicles::AirplaneController* p = plane.Get()) {
        // OnDestroy needs these references to find the pushes again.
        m_wind = AttachWindZones(GetWorld(), *p);
    }
}

void AirplaneModel::OnDestroy() {
    // The pushes point at this airplane: they go with it.
    for (const auto& ref : m_wind) {
        // A push may be gone already, so the reference is resolved before it is used.
        if (kit::vehicles::ExternalForceController* push = ref.Get()) {
            GetWorld().Destroy(*push);
        }
    }
    m_wind.clear();
}

void AirplaneModel::SetPilot(bool on) {
    if (kit::vehicles::AirplaneController* p = plane.Get()) {
        p->SetPilot(on);
    }
}

}  // namespace game

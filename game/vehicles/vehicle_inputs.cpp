// vehicle_inputs.cpp -- input ranges and the car's model adapter.
#include "game/vehicles/vehicle_inputs.h"

#include <algorithm>
#include <cmath>

#include "kits/carphysics/car_audio.h"
#include "kits/carphysics/car_controller.h"

namespace game {

// Bounds streamed control values and maps them onto the car kit's controller and sound. A received
// state passes through SanitiseInputs before Write replays it, while Read takes the local driver's
// values the other way for sending. The adapter methods do nothing, or return defaults, when the
// kit component behind their reference is gone.
bool SanitiseInputs(VehicleInputs& in, const InputRanges& r) {
    float* values[] = {&in.syncSteerInput, &in.syncAccelInput, &in.syncBrakeInput, &in.horizontal,
                       &in.vertical,       &in.throttle,       &in.turn,           &in.engineForce};
    // The finiteness test runs over the whole set before the first clamp, so a refused set is left
    // unmodified. Clamping alone would not do: NaN compares false with both limits and would come
    // out as NaN.
    for (const float* v : values) {
        if (!std::isfinite(*v)) {
            return false;
        }
    }
    in.syncSteerInput = std::clamp(in.syncSteerInput, r.steerMin, r.steerMax);
    in.syncAccelInput = std::clamp(in.syncAccelInput, r.accelMin, r.accelMax);
    in.syncBrakeInput = std::clamp(in.syncBrakeInput, r.brakeMin, r.brakeMax);
    in.horizontal = std::clamp(in.horizontal, r.axisMin, r.axisMax);
    in.vertical = std::clamp(in.vertical, r.axisMin, r.axisMax);
    in.turn = std::clamp(in.turn, r.axisMin, r.axisMax);
    in.throttle = std::clamp(in.throttle, r.throttleMin, r.throttleMax);
    in.engineForce = std::clamp(in.engineForce, r.engineMin, r.engineMax);
    return true;
}

InputRanges CarModel::Ranges() const {
    return InputRanges{};
}

VehicleInputs CarModel::Read() const {
    VehicleInputs in;
    if (const kit::carphysics::CarController* c = car.Get()) {
        in.syncSteerInput = c->SteerInput();
        in.syncAccelInput = c->AccelInput();
        in.syncBrakeInput = c->BrakeInput();
    }
    return in;
}

void CarModel::Write(const VehicleInputs& in) {
    if (kit::carphysics::CarController* c = car.Get()) {
        c->SetSteering(in.syncSteerInput);
        c->SetAccelerator(in.syncAccelInput);
        c->SetFootBrake(in.syncBrakeInput);
        // The streamed controls hold no handbrake value, so it is released here; otherwise the
        // full handbrake set by Park would still hold the car once somebody drives it.
        c->SetHandBrake(0.0f);
    }
}

void CarModel::Park() {
    if (kit::carphysics::CarController* c = car.Get()) {
        c->SetSteering(0.0f);
        c->SetAccelerator(0.0f);
        c->SetFootBrake(0.0f);
        c->SetHandBrake(1.0f);
    }
}

void CarModel::SetSound(bool on) {
    if (kit::carphysics::CarAudio* a = audio.Get()) {
        a->SetSound(on);
    }
}

bool CarModel::SoundOn() const {
    const kit::carphysics::CarAudio* a = audio.Get();
    return a != nullptr && a->IsOn();
}

}  // namespace game

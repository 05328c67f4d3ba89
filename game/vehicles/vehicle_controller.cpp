// vehicle_controller.cpp -- the control router.
#include "game/vehicles/vehicle_controller.h"

#include <algorithm>
#include <cmath>

#include "kits/carphysics/car_controller.h"

namespace game {

namespace {

/// A button's value clamped to lo..hi; non-finite values count as 0.
float Clamped(float v, float lo, float hi) {
    return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f;
}

}  // namespace

void VehicleController::Drive(VehicleModel* model) {
    carController = {};
    bikeController = {};
    aeroController = {};
    heliController = {};
    if (model == nullptr) {
        return;
    }
    switch (model->Type()) {
        case VehicleType::Car:
            if (auto* car = dynamic_cast<CarModel*>(model)) {
                carController = car->car;
            }
            break;
        case VehicleType::Moto:
            bikeController = engine::Ref<VehicleModel>(model);
            break;
        case VehicleType::Airplane:
            aeroController = engine::Ref<VehicleModel>(model);
            break;
        case VehicleType::Helicopter:
            heliController = engine::Ref<VehicleModel>(model);
            break;
    }
}

void VehicleController::SetAccel(float accel) {
    if (auto* car = carController.Get()) {
        car->SetAccelerator(Clamped(accel, -1.0f, 1.0f));
    }
}

void VehicleController::SetBrake(float brake) {
    if (auto* car = carController.Get()) {
        car->SetFootBrake(Clamped(brake, 0.0f, 1.0f));
    }
}

void VehicleController::SetSteer(float steer) {
    if (auto* car = carController.Get()) {
        car->SetSteering(Clamped(steer, -1.0f, 1.0f));
    }
}

void VehicleController::SetHandbrake(float brake) {
    if (auto* car = carController.Get()) {
        car->SetHandBrake(Clamped(brake, 0.0f, 1.0f));
    }
}

namespace {

/// Changes one field of a model's current inputs and writes them back.
template <class F>
void Edit(VehicleModel* model, F change) {
    if (model == nullptr) {
        return;
    }
    VehicleInputs in = model->Read();
    change(in);
    if (SanitiseInputs(in, model->Ranges())) {
        model->Write(in);
    }
}

}  // namespace

void VehicleController::SetMotoAccel(float accel) {
    Edit(bikeController.Get(), [&](VehicleInputs& in) { in.syncAccelInput = Clamped(accel, -1.0f, 1.0f); });
}

void VehicleController::SetMotoSteer(float steer) {
    Edit(bikeController.Get(), [&](VehicleInputs& in) { in.syncSteerInput = Clamped(steer, -1.0f, 1.0f); });
}

void VehicleController::SetMotoBrake(bool brake) {
    Edit(bikeController.Get(), [&](VehicleInputs& in) { in.motoBrakeInput = brake; });
}

void VehicleController::SetAeroThrottle(float throttle) {
    Edit(aeroController.Get(), [&](VehicleInputs& in) { in.throttle = Clamped(throttle, -1.0f, 1.0f); });
}

void VehicleController::SetAeroTurn(float yaw) {
    Edit(aeroController.Get(), [&](VehicleInputs& in) { in.turn = Clamped(yaw, -1.0f, 1.0f); });
}

void VehicleController::SetHeliThrottle(float throttle) {
    Edit(heliController.Get(), [&](VehicleInputs& in) { in.throttle = Clamped(throttle, -1.0f, 1.0f); });
}

void VehicleController::SetHeliTurn(float turn) {
    Edit(heliController.Get(), [&](VehicleInputs& in) { in.turn = Clamped(turn, -1.0f, 1.0f); });
}

}  // namespace game

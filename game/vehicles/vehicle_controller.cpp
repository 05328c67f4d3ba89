// vehicle_controller.cpp -- the control router.
#include "game/vehicles/vehicle_controller.h"

#include <algorithm>
#include <cmath>

#include "kits/carphysics/car_controller.h"
#include "kits/vehicles/airplane_controller.h"
#include "kits/vehicles/bike_controller.h"
#include "kits/vehicles/helicopter_controller.h"

namespace game {

namespace {

/// A button's value clamped to lo..hi; non-finite values count as 0.
float Clamped(float v, float lo, float hi) {
    // The finite test must come first, since std::clamp hands NaN back unchanged. With -1..1, 1.7
    // becomes 1, while NaN and infinity become 0, which lies inside both ranges used below.
    return std::isfinite(v) ? std::clamp(v, lo, hi) : 0.0f;
}

}  // namespace

// The four references are cleared first, so at most one is set afterwards and the buttons of the
// former vehicle stop having an effect. LeaveDriverSeat passes null to cut the controls this way.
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
            // The car is kept as the kit's own controller, while the other kinds are kept as
            // models and resolved by KitOf at each call. A model that reports Car without being a
            // CarModel leaves the router empty.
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
        // One-sided range: -0.5 becomes 0.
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

/// The kit model of that adapter type behind ref, or null.
template <class Adapter>
auto* KitOf(const engine::Ref<VehicleModel>& ref) {
    // dynamic_cast of null gives null, so a vehicle that is gone and a model of another type end
    // the same way.
    auto* adapter = dynamic_cast<Adapter*>(ref.Get());
    return adapter != nullptr ? adapter->Kit() : nullptr;
}

}  // namespace

void VehicleController::SetMotoAccel(float accel) {
    if (auto* bike = KitOf<BikeModel>(bikeController)) {
        bike->SetAccel(Clamped(accel, -1.0f, 1.0f));
    }
}

void VehicleController::SetMotoSteer(float steer) {
    if (auto* bike = KitOf<BikeModel>(bikeController)) {
        bike->SetSteer(Clamped(steer, -1.0f, 1.0f));
    }
}

// An on/off value, so there is nothing to clamp.
void VehicleController::SetMotoBrake(bool brake) {
    if (auto* bike = KitOf<BikeModel>(bikeController)) {
        bike->SetBrake(brake);
    }
}

void VehicleController::SetAeroThrottle(float throttle) {
    if (auto* plane = KitOf<AirplaneModel>(aeroController)) {
        plane->SetThrottle(Clamped(throttle, -1.0f, 1.0f));
    }
}

void VehicleController::SetAeroTurn(float yaw) {
    if (auto* plane = KitOf<AirplaneModel>(aeroController)) {
        plane->SetTurn(Clamped(yaw, -1.0f, 1.0f));
    }
}

void VehicleController::SetHeliThrottle(float throttle) {
    // Null while another kind is driven, because Drive left heliController empty.
    if (auto* heli = KitOf<HelicopterModel>(heliController)) {
        heli->SetThrottle(Clamped(throttle, -1.0f, 1.0f));
    }
}

void VehicleController::SetHeliTurn(float turn) {
    if (auto* heli = KitOf<HelicopterModel>(heliController)) {
        heli->SetTurn(Clamped(turn, -1.0f, 1.0f));
    }
}

}  // namespace game

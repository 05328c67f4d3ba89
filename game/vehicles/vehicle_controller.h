// vehicle_controller.h -- the control router: the panels' buttons feed the model of the vehicle that the
// local player drives, whichever it is.
#pragma once

#include "engine/core/component.h"
#include "engine/core/handle.h"
#include "game/vehicles/vehicle_inputs.h"

namespace kit::carphysics {
class CarController;
}

namespace game {

/// Each operation does nothing unless a model of its kind is driven; values are clamped to its range.
class VehicleController : public engine::Component {
public:
    engine::Ref<kit::carphysics::CarController> carController;
    engine::Ref<VehicleModel> bikeController;
    engine::Ref<VehicleModel> aeroController;
    engine::Ref<VehicleModel> heliController;

    void SetAccel(float accel);
    void SetBrake(float brake);
    void SetSteer(float steer);
    void SetHandbrake(float brake);
    void SetMotoAccel(float accel);
    void SetMotoSteer(float steer);
    void SetMotoBrake(bool brake);
    /// A rate: +1 raises the airplane's engine setting while held, -1 lowers it and brakes the wheels.
    void SetAeroThrottle(float throttle);
    void SetAeroTurn(float yaw);
    void SetHeliThrottle(float throttle);
    void SetHeliTurn(float turn);

    /// Hands over the driven model (none clears every reference).
    void Drive(VehicleModel* model);
};

}  // namespace game

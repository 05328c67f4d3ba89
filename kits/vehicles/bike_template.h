// bike_template.h -- builds the motorbike: body, two wheels, fork, swing arm, handlebar, seat, exits,
// trigger.
#pragma once

#include "engine/core/world.h"
#include "kits/vehicles/bike_controller.h"
#include "kits/vehicles/bike_skid.h"
#include "kits/vehicles/vehicle_parts.h"

namespace kit::vehicles {

/// Children besides the common ones (vehicle_parts.h): "CoM", "coll_front_wheel" and "coll_rear_wheel"
/// (wheel colliders, each with its mesh as first child "FrontWheelMesh"/"RearWheelMesh"), "SwingArm",
/// "ForkLower", "Handlebar". No passenger seats.
struct BikeTemplate {
    VehicleFrame frame;
    BikeController* controller = nullptr;
    BikeAudio* audio = nullptr;
    BikeSkid* skid = nullptr;
};

/// Builds a bike standing on its wheels at position (wheel contact height), hand brake on.
BikeTemplate CreateBike(engine::World& world, Vec3 position, Quat rotation = engine::math::Identity);

}  // namespace kit::vehicles

// helicopter_template.h -- builds the helicopter: body, skids on three wheels, rotors, seats, exits, trigger.
#pragma once

#include "engine/core/world.h"
#include "kits/vehicles/helicopter_controller.h"
#include "kits/vehicles/vehicle_parts.h"

namespace kit::vehicles {

/// Children besides the common ones (vehicle_parts.h): "MainRotor", "TailRotor" (HeliRotorController each),
/// "GearFront", "GearLeft", "GearRight" (wheel colliders with meshes). Three passenger seats.
struct HelicopterTemplate {
    VehicleFrame frame;
    HelicopterController* controller = nullptr;
};

/// Builds a helicopter standing on its gear at position (ground height).
HelicopterTemplate CreateHelicopter(engine::World& world, Vec3 position,
                                    Quat rotation = engine::math::Identity);

}  // namespace kit::vehicles

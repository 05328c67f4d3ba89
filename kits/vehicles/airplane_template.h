// airplane_template.h -- builds the airplane: fuselage, wings, tail, engine with propeller, gear, surfaces.
#pragma once

#include "engine/core/world.h"
#include "kits/vehicles/airplane_controller.h"
#include "kits/vehicles/vehicle_parts.h"

namespace kit::vehicles {

/// Children besides the common ones (vehicle_parts.h): "CenterOfGravity", "Engine" (AirplaneEngine and
/// AirplaneFuelTank) with child "Propeller" (AirplanePropeller; children "PropellerStill", "PropellerBlur"),
/// "GearNose" (steering), "GearLeft", "GearRight" (AirplaneWheel on wheel colliders), "Rudder", "Elevator",
/// "FlapLeft", "FlapRight", "AileronLeft", "AileronRight" (AirplaneControlSurface). One passenger seat.
struct AirplaneTemplate {
    VehicleFrame frame;
    AirplaneController* controller = nullptr;
    AirplaneInformation* information = nullptr;
};

/// Builds an airplane standing on its gear at position (ground height), nose along rotation's forward.
AirplaneTemplate CreateAirplane(engine::World& world, Vec3 position, Quat rotation = engine::math::Identity);

}  // namespace kit::vehicles

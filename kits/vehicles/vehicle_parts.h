// vehicle_parts.h -- the named child objects every vehicle template builds, for the occupancy code to find.
#pragma once

#include <vector>

#include "engine/core/object.h"
#include "engine/physics/collider.h"

namespace kit::vehicles {

/// Child object names shared by every template (children of the vehicle's root unless said otherwise).
namespace part {
/// Box colliders of the body (the root carries the Rigidbody).
inline constexpr const char* Body = "Body";
/// Point the camera orbits while someone sits inside.
inline constexpr const char* CameraPivot = "CameraPivot";
/// Origin and frame of the exit search; its local -x (left) points to the driver's side.
inline constexpr const char* ExitPoint = "ExitPoint";
/// Carries the trigger box (layer "Ignore Raycast") that offers the enter buttons.
inline constexpr const char* EnterTrigger = "EnterTrigger";
/// Where the driver sits (the rider figure is parented here on the bike).
inline constexpr const char* DriverSeat = "DriverSeat";
/// Parent of the passenger seats "Seat0", "Seat1", ... (absent on the bike).
inline constexpr const char* Passengers = "Passengers";
}  // namespace part

/// The named children of one built vehicle.
struct VehicleFrame {
    engine::Object* root = nullptr;
    engine::Transform* cameraPivot = nullptr;
    engine::Transform* exitPoint = nullptr;
    engine::Transform* driverSeat = nullptr;
    engine::Object* enterTrigger = nullptr;
    /// Null when the vehicle has no passenger seats.
    engine::Object* passengers = nullptr;
    /// Body colliders (not the wheels nor the enter trigger).
    std::vector<engine::Collider*> bodyColliders;
};

}  // namespace kit::vehicles

// template_parts_internal.h -- shared pieces of the vehicle builders: boxes, wheels, seats, exits, trigger.
#pragma once

#include <string>

#include "engine/core/world.h"
#include "engine/physics/wheel_collider.h"
#include "kits/vehicles/vehicle_parts.h"

namespace kit::vehicles::detail {

/// A child with a box collider (when collide) and a box mesh of the same size.
engine::Object& AddBox(engine::World& world, engine::Transform& parent, const std::string& name,
                       engine::Vec3 local, engine::Vec3 size, engine::Color color, bool collide);
/// A drawn part without collider (cylinder along the child's y axis, turned by localRotation).
engine::Object& AddCylinder(engine::World& world, engine::Transform& parent, const std::string& name,
                            engine::Vec3 local, engine::Quat localRotation, float radius, float length,
                            engine::Color color);
/// A wheel collider child with its placed mesh as first child (a tyre turned to roll about x).
engine::WheelCollider& AddWheel(engine::World& world, engine::Transform& parent, const std::string& name,
                                const std::string& meshName, engine::Vec3 local, float radius, float travel,
                                engine::JointSpring spring, float wheelMass);
/// The common named children: camera pivot, exit point, driver seat, enter trigger, passenger seats.
void AddFrame(engine::World& world, VehicleFrame& frame, engine::Vec3 pivot, engine::Vec3 exitPoint,
              engine::Vec3 driverSeat, engine::Vec3 triggerCentre, engine::Vec3 triggerSize,
              const std::vector<engine::Vec3>& passengerSeats);

}  // namespace kit::vehicles::detail

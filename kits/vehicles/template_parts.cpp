// template_parts.cpp -- shared pieces of the vehicle builders.
#include "engine/physics/collider.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "kits/vehicles/template_parts_internal.h"

namespace kit::vehicles::detail {

using namespace engine;

namespace {
// Makes a new material for each part, so recolouring one leaves the others as they are.
std::shared_ptr<Material> Paint(const std::string& name, Color color) {
    auto m = std::make_shared<Material>();
    m->name = name;
    m->color = color;
    return m;
}
}  // namespace

// The size goes into the mesh and the collider, not into the transform's scale, so anything
// parented to the box is not stretched.
Object& AddBox(World& world, Transform& parent, const std::string& name, Vec3 local, Vec3 size, Color color,
               bool collide) {
    Object& o = world.CreateObject(name, &parent);
    o.GetTransform().SetLocalPosition(local);
    if (collide) {
        o.AddComponent<BoxCollider>().SetSize(size);
    }
    o.AddComponent<MeshRenderer>(Mesh::Box(size), Paint(name, color));
    return o;
}

Object& AddCylinder(World& world, Transform& parent, const std::string& name, Vec3 local, Quat localRotation,
                    float radius, float length, Color color) {
    Object& o = world.CreateObject(name, &parent);
    o.GetTransform().SetLocalPosition(local);
    o.GetTransform().SetLocalRotation(localRotation);
    o.AddComponent<MeshRenderer>(Mesh::Cylinder(radius, length, 16), Paint(name, color));
    return o;
}

// Builds three levels: the collider object, a mesh holder and the tyre. The holder takes the
// wheel's pose, and the tyre keeps its own fixed turn below it. With a single level, writing the
// pose would erase that turn.
WheelCollider& AddWheel(World& world, Transform& parent, const std::string& name, const std::string& meshName,
                        Vec3 local, float radius, float travel, JointSpring spring, float wheelMass) {
    Object& w = world.CreateObject(name, &parent);
    w.GetTransform().SetLocalPosition(local);
    auto& wheel = w.AddComponent<WheelCollider>();
    wheel.SetRadius(radius);
    wheel.SetSuspensionDistance(travel);
    wheel.SetSuspensionSpring(spring);
    wheel.SetWheelMass(wheelMass);
    // Must stay the first child of the wheel, since CreateHelicopter fetches it with Child(0).
    Object& mesh = world.CreateObject(meshName, &w.GetTransform());
    // The 90 degree turn about z lays the cylinder's y axis along x, the axle. The width follows
    // the radius: 0.2 gives 0.12.
    AddCylinder(world, mesh.GetTransform(), "Tyre", Vec3{0.0f}, math::Euler(0, 0, 90), radius, radius * 0.6f,
                Color{0.08f, 0.08f, 0.08f, 1});
    return wheel;
}

// frame.root must be set beforehand, as it is used without a check. The other fields are filled in
// here, except bodyColliders, which the caller provides.
void AddFrame(World& world, VehicleFrame& frame, Vec3 pivot, Vec3 exitPoint, Vec3 driverSeat,
              Vec3 triggerCentre, Vec3 triggerSize, const std::vector<Vec3>& passengerSeats) {
    Transform& root = frame.root->GetTransform();
    auto child = [&](const char* name, Vec3 local) -> Object& {
        Object& o = world.CreateObject(name, &root);
        o.GetTransform().SetLocalPosition(local);
        return o;
    };
    frame.cameraPivot = &child(part::CameraPivot, pivot).GetTransform();
    frame.exitPoint = &child(part::ExitPoint, exitPoint).GetTransform();
    frame.driverSeat = &child(part::DriverSeat, driverSeat).GetTransform();
    Object& trigger = child(part::EnterTrigger, triggerCentre);
    const int ignoreRaycast = world.Layers().NameToLayer("Ignore Raycast");
    // A negative index means the world has no layer of that name; the trigger then keeps the layer
    // it was created with.
    if (ignoreRaycast >= 0) {
        trigger.SetLayer(ignoreRaycast);
    }
    auto& box = trigger.AddComponent<BoxCollider>();
    box.SetSize(triggerSize);
    // Without this the box would be a solid block around the vehicle.
    box.SetIsTrigger(true);
    frame.enterTrigger = &trigger;
    // With no seats, no parent object is made and frame.passengers is left as it was, null by
    // default.
    if (!passengerSeats.empty()) {
        Object& seats = child(part::Passengers, Vec3{0.0f});
        for (std::size_t i = 0; i < passengerSeats.size(); ++i) {
            // Seat numbers follow the order of the list. Their parent sits at the root's origin,
            // so the positions are effectively relative to the root.
            Object& s = world.CreateObject("Seat" + std::to_string(i), &seats.GetTransform());
            s.GetTransform().SetLocalPosition(passengerSeats[i]);
        }
        frame.passengers = &seats;
    }
}

}  // namespace kit::vehicles::detail

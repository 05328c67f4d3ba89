// helicopter_template.cpp -- the helicopter's object hierarchy and tuning.
#include "kits/vehicles/helicopter_template.h"

#include "engine/physics/collider.h"
#include "kits/vehicles/engine_sounds.h"
#include "kits/vehicles/template_parts_internal.h"

namespace kit::vehicles {

using namespace engine;

HelicopterTemplate CreateHelicopter(World& world, Vec3 position, Quat rotation) {
    // Matches the gear's reach below the root: 0.85 mounting depth + 0.2 wheel radius + 0.2
    // suspension travel = 1.25. Change it together with those numbers.
    constexpr float RootHeight = 1.25f;
    HelicopterTemplate t;
    Object& root = world.CreateObject("Helicopter");
    root.SetTag("Vehicle");
    // The offset is rotated too, so a helicopter created on a slope is raised along its own up
    // axis.
    root.GetTransform().SetPositionAndRotation(position + rotation * Vec3{0, RootHeight, 0}, rotation);
    t.frame.root = &root;
    Transform& rt = root.GetTransform();

    const Color paint{0.15f, 0.35f, 0.7f, 1};
    Object& cabin =
        detail::AddBox(world, rt, part::Body, Vec3{0, 0.2f, 0.3f}, Vec3{1.6f, 1.5f, 3.0f}, paint, true);
    Object& boom =
        detail::AddBox(world, rt, "TailBoom", Vec3{0, 0.45f, -2.6f}, Vec3{0.35f, 0.35f, 3.2f}, paint, true);
    detail::AddBox(world, rt, "Fin", Vec3{0, 0.95f, -4.1f}, Vec3{0.08f, 0.9f, 0.6f}, paint, false);
    detail::AddBox(world, rt, "Glass", Vec3{0, 0.35f, 1.65f}, Vec3{1.4f, 0.9f, 0.3f},
                   Color{0.6f, 0.8f, 0.9f, 1}, false);
    // Both boxes were made with collide set to true; without it there would be no BoxCollider here
    // to list.
    t.frame.bodyColliders = {cabin.GetComponent<BoxCollider>(), boom.GetComponent<BoxCollider>()};
    // The skids are drawn parts without colliders; the three wheels below carry the weight.
    detail::AddBox(world, rt, "SkidLeft", Vec3{-0.8f, -1.0f, 0.2f}, Vec3{0.08f, 0.08f, 2.8f},
                   Color{0.2f, 0.2f, 0.2f, 1}, false);
    detail::AddBox(world, rt, "SkidRight", Vec3{0.8f, -1.0f, 0.2f}, Vec3{0.08f, 0.08f, 2.8f},
                   Color{0.2f, 0.2f, 0.2f, 1}, false);

    auto& rb = root.AddComponent<Rigidbody>();
    // The controller multiplies lift and push by the mass, so those accelerations don't depend on
    // it. The gear's spring and brake values are fixed numbers and would need retuning.
    rb.SetMass(900.0f);
    // Enough drag that a hover settles instead of bouncing on the lift's fade with height.
    rb.SetDrag(0.5f);
    rb.SetAngularDrag(2.0f);

    const JointSpring spring{60000.0f, 8000.0f, 0.5f};
    // The three arrays share one index. The front wheel must stay at 0, because the controller
    // treats wheel 0 as the nose wheel.
    const char* gearNames[3] = {"GearFront", "GearLeft", "GearRight"};
    const char* meshNames[3] = {"GearFrontMesh", "GearLeftMesh", "GearRightMesh"};
    const Vec3 gearPlaces[3] = {{0, -0.85f, 1.3f}, {-0.8f, -0.85f, -0.8f}, {0.8f, -0.85f, -0.8f}};
    std::array<WheelCollider*, 3> wheels{};
    std::array<Transform*, 3> meshes{};
    for (int i = 0; i < 3; ++i) {
        wheels[static_cast<std::size_t>(i)] = &detail::AddWheel(world, rt, gearNames[i], meshNames[i],
                                                                gearPlaces[i], 0.2f, 0.2f, spring, 10.0f);
        // Child 0 is the mesh holder that AddWheel creates, which the controller moves to the
        // wheel's pose every step.
        meshes[static_cast<std::size_t>(i)] = &wheels[static_cast<std::size_t>(i)]->GetTransform().Child(0);
    }

    // The controller turns this empty hub and the blades follow. They are centred on it, so two
    // crossed 9 m bars look like four blades of 4.5 m.
    Object& mainRotor = world.CreateObject("MainRotor", &rt);
    mainRotor.GetTransform().SetLocalPosition(Vec3{0, 1.2f, 0.2f});
    detail::AddBox(world, mainRotor.GetTransform(), "BladeA", Vec3{0.0f}, Vec3{9.0f, 0.04f, 0.3f},
                   Color{0.1f, 0.1f, 0.1f, 1}, false);
    detail::AddBox(world, mainRotor.GetTransform(), "BladeB", Vec3{0.0f}, Vec3{0.3f, 0.04f, 9.0f},
                   Color{0.1f, 0.1f, 0.1f, 1}, false);
    auto& mainCtl = mainRotor.AddComponent<HeliRotorController>();
    mainCtl.RotateAxis = HeliRotorController::Axis::Y;
    Object& tailRotor = world.CreateObject("TailRotor", &rt);
    tailRotor.GetTransform().SetLocalPosition(Vec3{0.25f, 0.95f, -4.1f});
    detail::AddBox(world, tailRotor.GetTransform(), "TailBlade", Vec3{0.0f}, Vec3{0.04f, 1.4f, 0.15f},
                   Color{0.1f, 0.1f, 0.1f, 1}, false);
    auto& tailCtl = tailRotor.AddComponent<HeliRotorController>();
    // The tail blade stands upright beside the fin, so it spins about the sideways axis.
    tailCtl.RotateAxis = HeliRotorController::Axis::X;

    // Added after the Rigidbody, because OnCreate looks the body up once and the physics step does
    // nothing without it.
    auto& heli = root.AddComponent<HelicopterController>();
    heli.SetRotors(&mainCtl, &tailCtl);
    heli.SetWheels(wheels, meshes);
    heli.m_CentreOfMassOffset = Vec3{0, -0.2f, 0.1f};
    heli.helicopterSound = MakeEngineSound(EngineSound::HelicopterRotor);
    t.controller = &heli;

    // Needs t.frame.root, set above. The passenger list puts Seat0 beside the driver, Seat1 behind
    // the driver and Seat2 behind Seat0.
    detail::AddFrame(world, t.frame, Vec3{0, 0.8f, 0}, Vec3{0, -0.2f, 0.6f}, Vec3{-0.4f, 0.0f, 1.0f},
                     Vec3{0, 0.0f, 0.0f}, Vec3{4.0f, 2.8f, 5.0f},
                     {Vec3{0.4f, 0.0f, 1.0f}, Vec3{-0.4f, 0.0f, -0.2f}, Vec3{0.4f, 0.0f, -0.2f}});
    return t;
}

}  // namespace kit::vehicles

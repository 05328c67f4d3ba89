// airplane_template.cpp -- the airplane's object hierarchy, modules and the tuning with which it flies.
#include "kits/vehicles/airplane_template.h"

#include "engine/physics/collider.h"
#include "kits/vehicles/engine_sounds.h"
#include "kits/vehicles/template_parts_internal.h"

namespace kit::vehicles {

using namespace engine;

namespace {

// surfaceObject is left unset, so the component falls back on the box's own transform when it
// starts, and the box turns about its own centre.
AirplaneControlSurface& AddSurface(World& world, Transform& parent, const char* name, Vec3 local, Vec3 size,
                                   AirplaneControlSurface::ControlSurfaceType type, Vec3 axis,
                                   float maxAngle) {
    Object& o = detail::AddBox(world, parent, name, local, size, Color{0.85f, 0.85f, 0.8f, 1}, false);
    auto& s = o.AddComponent<AirplaneControlSurface>();
    s.type = type;
    s.rotationAxis = axis;
    s.maxAngle = maxAngle;
    return s;
}

}  // namespace

AirplaneTemplate CreateAirplane(World& world, Vec3 position, Quat rotation) {
    constexpr float RootHeight = 1.45f;
    using Type = AirplaneControlSurface::ControlSurfaceType;
    AirplaneTemplate t;
    Object& root = world.CreateObject("Airplane");
    root.SetTag("Vehicle");
    // The offset is rotated along with the airplane, so position is the point below it along its
    // own down axis, even on a slope. The gear mounts sit 1.0 below the root, which leaves 0.45
    // for suspension and wheels.
    root.GetTransform().SetPositionAndRotation(position + rotation * Vec3{0, RootHeight, 0}, rotation);
    t.frame.root = &root;
    Transform& rt = root.GetTransform();

    const Color paint{0.95f, 0.95f, 0.9f, 1};
    const Color trim{0.8f, 0.2f, 0.15f, 1};
    Object& fuselage =
        detail::AddBox(world, rt, part::Body, Vec3{0, 0, 0}, Vec3{1.2f, 1.3f, 6.0f}, paint, true);
    Object& wing =
        detail::AddBox(world, rt, "Wing", Vec3{0, 0.25f, 0.4f}, Vec3{9.5f, 0.12f, 1.6f}, trim, true);
    Object& stab =
        detail::AddBox(world, rt, "Stabiliser", Vec3{0, 0.4f, -2.8f}, Vec3{3.0f, 0.08f, 0.8f}, trim, true);
    Object& fin = detail::AddBox(world, rt, "Fin", Vec3{0, 1.0f, -2.8f}, Vec3{0.08f, 1.1f, 0.8f}, trim, true);
    // These four boxes form the airframe that the frame keeps as body colliders; the canopy and
    // the control surfaces are not among them.
    t.frame.bodyColliders = {fuselage.GetComponent<BoxCollider>(), wing.GetComponent<BoxCollider>(),
                             stab.GetComponent<BoxCollider>(), fin.GetComponent<BoxCollider>()};
    detail::AddBox(world, rt, "Canopy", Vec3{0, 0.75f, 0.6f}, Vec3{1.0f, 0.4f, 1.6f},
                   Color{0.6f, 0.8f, 0.9f, 1}, false);

    auto& rb = root.AddComponent<Rigidbody>();
    // Its drag and angular drag are the aerodynamics' starting values.
    rb.SetDrag(0.01f);
    // UpdateAerodynamics multiplies this by the forward speed: at 40 m/s the angular drag is 4.
    rb.SetAngularDrag(0.1f);
    Object& cog = world.CreateObject("CenterOfGravity", &rt);
    // The centre of mass must stay between the main wheels at z -0.1 and the nose wheel at 2.2, or
    // the airplane tips on the ground. At 0.3 the nose wheel carries 0.4 / 2.3, about 17 percent
    // of the weight.
    cog.GetTransform().SetLocalPosition(Vec3{0, -0.1f, 0.3f});

    auto& input = root.AddComponent<AirplaneInput>();
    auto& aero = root.AddComponent<AirplaneAerodynamics>();
    // With 700 kg, full lift at top speed is 1.5 times the weight; the weight is carried from about 72 mph
    // (where the ease-in-out lift curve reaches 0.65) and drag holds the top speed near 108 mph.
    aero.maxLiftPower = 10600.0f;
    aero.dragFactor = 0.0015f;
    aero.pitchSpeed = 2500.0f;
    // This also sets how hard a bank turns the airplane: 45 degrees gives a torque of 1000 about
    // its up axis.
    aero.rollSpeed = 2000.0f;
    aero.yawSpeed = 1500.0f;

    Object& engineObject = world.CreateObject("Engine", &rt);
    // The engine sits on the front face of the 6 m fuselage, and the propeller a little ahead of
    // it.
    engineObject.GetTransform().SetLocalPosition(Vec3{0, 0, 3.0f});
    auto& tank = engineObject.AddComponent<AirplaneFuelTank>();
    auto& engine = engineObject.AddComponent<AirplaneEngine>();
    // Balanced against dragFactor: at 108 mph (48.3 m/s) the drag is 0.01 + 0.0015 * 48.3 = 0.082,
    // which on 700 kg takes about 2790 N. Changing the thrust, the weight or the drag moves the
    // top speed.
    engine.maxForce = 2800.0f;
    engine.fuelTank = &tank;
    auto& idle = engineObject.AddComponent<AudioSource>();
    idle.SetClip(MakeEngineSound(EngineSound::AirplaneIdle));
    auto& full = engineObject.AddComponent<AudioSource>();
    full.SetClip(MakeEngineSound(EngineSound::AirplaneFull));
    for (AudioSource* s : {&idle, &full}) {
        s->SetLoop(true);
        s->SetSpatialBlend(1.0f);
        s->SetMinDistance(5.0f);
        s->SetMaxDistance(80.0f);
    }
    // The engine raises this volume with its power, while the idle sound keeps its fixed 0.6
    // underneath.
    full.SetVolume(0.0f);
    idle.SetVolume(0.6f);
    engine.idleSound = &idle;
    engine.fullThrottleSound = &full;

    Object& propObject = world.CreateObject("Propeller", &engineObject.GetTransform());
    // Blades and disc are both children of this object, so the one rotation in HandlePropeller
    // turns whichever is shown.
    propObject.GetTransform().SetLocalPosition(Vec3{0, 0, 0.1f});
    auto& propeller = propObject.AddComponent<AirplanePropeller>();
    propeller.primaryPropeller =
        &detail::AddBox(world, propObject.GetTransform(), "PropellerStill", Vec3{0.0f},
                        Vec3{0.12f, 1.9f, 0.05f}, Color{0.15f, 0.15f, 0.15f, 1}, false);
    // The quarter turn about x points the cylinder's axis along the nose. Its radius of 0.95 is
    // half the blade length of 1.9, so the disc covers just the circle the blades sweep.
    propeller.blurredPropeller =
        &detail::AddCylinder(world, propObject.GetTransform(), "PropellerBlur", Vec3{0.0f},
                             math::Euler(90, 0, 0), 0.95f, 0.02f, Color{0.3f, 0.3f, 0.3f, 1});
    engine.propeller = &propeller;

    auto& controller = root.AddComponent<AirplaneController>();
    controller.weight = 700.0f;
    controller.centerOfGravity = &cog.GetTransform();
    // The controller works on the modules it is handed here, so a replaced module has to be
    // assigned again.
    controller.input = &input;
    controller.engine = &engine;
    controller.aerodynamics = &aero;

    const JointSpring spring{40000.0f, 5000.0f, 0.5f};
    struct Gear {
        const char* name;
        const char* mesh;
        Vec3 place;
        bool steer;
        bool brake;
    };
    // The nose wheel steers and the main wheels brake. The main pair sits evenly at 1.3 to each
    // side, so equal braking does not pull the airplane round.
    const Gear gears[] = {{"GearNose", "GearNoseMesh", {0, -1.0f, 2.2f}, true, false},
                          {"GearLeft", "GearLeftMesh", {-1.3f, -1.0f, -0.1f}, false, true},
                          {"GearRight", "GearRightMesh", {1.3f, -1.0f, -0.1f}, false, true}};
    for (const Gear& g : gears) {
        WheelCollider& w = detail::AddWheel(world, rt, g.name, g.mesh, g.place, 0.3f, 0.25f, spring, 10.0f);
        auto& wheel = w.GetObject().AddComponent<AirplaneWheel>();
        // Relies on the wheel mesh being the first child of the wheel object; a child placed
        // before it would be moved in its stead.
        wheel.wheelObject = &w.GetTransform().Child(0);
        wheel.canSteer = g.steer;
        wheel.canBrake = g.brake;
        // The nose wheel gets the value too, but with canBrake off it has no effect.
        wheel.brakeForce = 1500.0f;
        controller.wheels.push_back(&wheel);
    }

    // The ailerons have opposite axes, so one roll value tilts them against each other: roll 1
    // turns the left by 20 degrees about x and the right by -20. The flaps share an axis and move
    // together. Flaps and ailerons are placed so that their front edges meet the wing's rear edge:
    // 0.4 - 0.8 = -0.55 + 0.15 = -0.4. A change to the wing's depth or place must be carried over
    // to them.
    controller.controlSurfaces = {
        &AddSurface(world, rt, "Rudder", Vec3{0, 1.0f, -3.3f}, Vec3{0.06f, 1.0f, 0.3f}, Type::RUDDER,
                    Vec3{0, 1, 0}, 25.0f),
        &AddSurface(world, rt, "Elevator", Vec3{0, 0.4f, -3.3f}, Vec3{2.8f, 0.06f, 0.3f}, Type::ELEVATOR,
                    Vec3{1, 0, 0}, 25.0f),
        &AddSurface(world, rt, "FlapLeft", Vec3{-1.6f, 0.25f, -0.55f}, Vec3{1.8f, 0.06f, 0.3f}, Type::FLAP,
                    Vec3{1, 0, 0}, 30.0f),
        &AddSurface(world, rt, "FlapRight", Vec3{1.6f, 0.25f, -0.55f}, Vec3{1.8f, 0.06f, 0.3f}, Type::FLAP,
                    Vec3{1, 0, 0}, 30.0f),
        &AddSurface(world, rt, "AileronLeft", Vec3{-3.8f, 0.25f, -0.55f}, Vec3{1.6f, 0.06f, 0.3f},
                    Type::AILERON, Vec3{1, 0, 0}, 20.0f),
        &AddSurface(world, rt, "AileronRight", Vec3{3.8f, 0.25f, -0.55f}, Vec3{1.6f, 0.06f, 0.3f},
                    Type::AILERON, Vec3{-1, 0, 0}, 20.0f),
    };
    t.controller = &controller;
    t.information = &root.AddComponent<AirplaneInformation>();

    // The enter volume reaches past the wing tips and the nose: a player walking up from any side is
    // offered the seat before he walks into the wing and pushes the airplane along.
    detail::AddFrame(world, t.frame, Vec3{0, 1.0f, 0}, Vec3{0, -0.3f, 0.6f}, Vec3{-0.3f, 0.2f, 0.8f},
                     Vec3{0, -0.2f, 0}, Vec3{11.5f, 2.5f, 8.5f}, {Vec3{0.3f, 0.2f, 0.8f}});
    // The result holds pointers to objects and components that live in the world, so it is of use
    // only as long as the airplane exists there.
    return t;
}

}  // namespace kit::vehicles

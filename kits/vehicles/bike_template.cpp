// bike_template.cpp -- the motorbike's object hierarchy and tuning.
#include "kits/vehicles/bike_template.h"

#include "engine/physics/collider.h"
#include "kits/vehicles/engine_sounds.h"
#include "kits/vehicles/template_parts_internal.h"

namespace kit::vehicles {

using namespace engine;

BikeTemplate CreateBike(World& world, Vec3 position, Quat rotation) {
    constexpr float RootHeight = 0.55f;
    constexpr float WheelRadius = 0.32f;
    BikeTemplate t;
    Object& root = world.CreateObject("Motorbike");
    root.SetTag("Vehicle");
    root.GetTransform().SetPositionAndRotation(position + rotation * Vec3{0, RootHeight, 0}, rotation);
    t.frame.root = &root;
    Transform& rt = root.GetTransform();

    Object& body = detail::AddBox(world, rt, part::Body, Vec3{0, 0.2f, 0}, Vec3{0.32f, 0.4f, 1.2f},
                                  Color{0.75f, 0.1f, 0.1f, 1}, true);
    t.frame.bodyColliders.push_back(body.GetComponent<BoxCollider>());
    detail::AddBox(world, rt, "Tank", Vec3{0, 0.48f, 0.25f}, Vec3{0.3f, 0.18f, 0.45f},
                   Color{0.85f, 0.15f, 0.1f, 1}, false);
    detail::AddBox(world, rt, "Saddle", Vec3{0, 0.45f, -0.25f}, Vec3{0.28f, 0.08f, 0.6f},
                   Color{0.1f, 0.1f, 0.1f, 1}, false);

    auto& rb = root.AddComponent<Rigidbody>();
    rb.SetMass(200.0f);
    rb.SetAngularDrag(7.0f);
    // A rider's bike, not a bare box: with the box's own small pitch inertia the fork dampers overshoot
    // within one physics step and the bike rocks.
    rb.SetInertiaTensor(Vec3{80.0f, 60.0f, 30.0f});

    const JointSpring frontSpring{30000.0f, 3000.0f, 0.5f};
    const JointSpring rearSpring{32000.0f, 3200.0f, 0.5f};
    WheelCollider& front = detail::AddWheel(world, rt, "coll_front_wheel", "FrontWheelMesh",
                                            Vec3{0, -0.05f, 0.7f}, WheelRadius, 0.25f, frontSpring, 12.0f);
    WheelCollider& rear = detail::AddWheel(world, rt, "coll_rear_wheel", "RearWheelMesh",
                                           Vec3{0, -0.05f, -0.7f}, WheelRadius, 0.25f, rearSpring, 15.0f);
    for (WheelCollider* w : {&front, &rear}) {
        // Tyre forces act near the height of the low centre of mass: a held wheel then stops the bike without
        // turning it (angular drag would eat that turn and leave the bike creeping down a slope).
        w->SetForceAppPointDistance(-0.2f);
        w->SetForwardFriction(WheelFrictionCurve{0.4f, 1.2f, 0.8f, 0.8f, 1.0f});
        w->SetSidewaysFriction(WheelFrictionCurve{0.2f, 1.2f, 0.5f, 0.9f, 1.0f});
    }

    Object& swing = world.CreateObject("SwingArm", &rt);
    swing.GetTransform().SetLocalPosition(Vec3{0, 0.05f, -0.25f});
    detail::AddBox(world, swing.GetTransform(), "SwingArmMesh", Vec3{0, 0, -0.25f}, Vec3{0.1f, 0.06f, 0.5f},
                   Color{0.3f, 0.3f, 0.3f, 1}, false);
    Object& handlebar = world.CreateObject("Handlebar", &rt);
    handlebar.GetTransform().SetLocalPosition(Vec3{0, 0.62f, 0.55f});
    detail::AddCylinder(world, handlebar.GetTransform(), "Bar", Vec3{0.0f}, math::Euler(0, 0, 90), 0.02f,
                        0.7f, Color{0.2f, 0.2f, 0.2f, 1});
    Object& fork = world.CreateObject("ForkLower", &rt);
    fork.GetTransform().SetLocalPosition(Vec3{0, 0.1f, 0.68f});
    detail::AddBox(world, fork.GetTransform(), "ForkMesh", Vec3{0.0f}, Vec3{0.2f, 0.35f, 0.05f},
                   Color{0.6f, 0.6f, 0.6f, 1}, false);

    auto& bike = root.AddComponent<BikeController>();
    // Weight low, under the wheel contacts: the bike hangs from them like a pendulum and stays upright.
    bike.normalCoM = -0.75f;
    bike.tmpMassShift = 0.0f;
    bike.frontBrakePower = 100.0f;
    bike.EngineTorque = 30.0f;
    bike.airRes = 0.5f;
    bike.MaxEngineRPM = 6000.0f;
    bike.EngineRedline = 9000.0f;
    bike.MinEngineRPM = 1000.0f;
    bike.GearRatio = {4.5f, 3.0f, 2.2f, 1.7f, 1.3f, 1.05f};
    bike.ESP = false;
    Object& com = world.CreateObject("CoM", &rt);
    com.GetTransform().SetLocalPosition(Vec3{0, bike.normalCoM, bike.tmpMassShift});
    bike.SetWheels(&front, &rear);
    bike.SetVisuals(&front.GetTransform().Child(0), &rear.GetTransform().Child(0), &swing.GetTransform(),
                    &fork.GetTransform(), &handlebar.GetTransform());
    bike.SetCoM(&com.GetTransform());
    bike.SetHandbrake(true);
    t.controller = &bike;

    auto& audio = root.AddComponent<BikeAudio>();
    audio.IdleRPM = MakeEngineSound(EngineSound::BikeIdle);
    audio.highRPM = MakeEngineSound(EngineSound::BikeHigh);
    audio.gearingSound = MakeEngineSound(EngineSound::BikeGear);
    t.audio = &audio;
    t.skid = &root.AddComponent<BikeSkid>();

    detail::AddFrame(world, t.frame, Vec3{0, 0.9f, 0}, Vec3{0, 0.2f, 0}, Vec3{0, 0.5f, -0.2f},
                     Vec3{0, 0.3f, 0}, Vec3{1.6f, 1.4f, 2.4f}, {});
    return t;
}

}  // namespace kit::vehicles

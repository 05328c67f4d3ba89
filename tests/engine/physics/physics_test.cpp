// Rigid bodies: resting, drag, force modes, kinematic pushing, teleports, compounds and centre of mass.
#include <cmath>

#include "tests/engine/physics/physics_fixture.h"

namespace engine::test {
namespace {

using PhysicsTest = PhysicsFixture;

// Builds small scenes from boxes, spheres and capsules, runs them for a number of fixed steps and
// compares positions, rotations and velocities with values worked out by hand. Forces, teleports
// and deferred destruction are checked after the following Steps call, while some settings and
// queries are checked at once. Free bodies are held to tight tolerances, often with gravity off so
// that one effect is measured alone; bodies in contact get looser ones. Tests with a table of
// cases reuse one world, so they destroy their objects or place them apart.
TEST_F(PhysicsTest, BoxComesToRestOnGroundAndSleeps) {
    Ground();
    Object& box = Box("Box", Vec3{0, 3, 0}, Vec3{1}, 5.0f, math::Euler(0, 30, 0));
    auto* rb = box.GetComponent<Rigidbody>();
    Steps(150);
    // A unit cube resting on ground at y = 0 has its centre at 0.5. The checks below also want no
    // sideways drift and the 30 degree turn kept.
    EXPECT_NEAR(box.GetTransform().Position().y, 0.5f, 0.02f);
    EXPECT_NEAR(box.GetTransform().Position().x, 0.0f, 0.02f);
    EXPECT_LT(math::Angle(box.GetTransform().Rotation(), math::Euler(0, 30, 0)), 1.0f);
    EXPECT_LT(glm::length(rb->Velocity()), 0.05f);
    bool slept = false;
    // The step at which a body falls asleep is not fixed, so this waits for it, up to 300 more
    // steps.
    for (int i = 0; i < 300 && !slept; ++i) {
        Steps(1);
        slept = rb->IsSleeping();
    }
    EXPECT_TRUE(slept);
    // Waking takes effect at once, without a step.
    rb->WakeUp();
    EXPECT_FALSE(rb->IsSleeping());
}

// A sleeping body stays put until something wakes it, so each way of taking its support away must
// do so.
TEST_F(PhysicsTest, SleepingBodyFallsWhenTheStaticColliderUnderItGoes) {
    struct Case {
        const char* name;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*remove)(World&, Object& floor);
    };
    const Case cases[] = {
        {"floor destroyed", [](World& w, Object& floor) { w.Destroy(floor); }},
        {"floor collider disabled",
         [](World&, Object& floor) { floor.GetComponent<Collider>()->SetEnabled(false); }},
        {"floor deactivated", [](World&, Object& floor) { floor.SetActive(false); }},
        {"floor moved away",
         [](World&, Object& floor) {
             // The collider stays alive and enabled here; only its pose changes, and that alone
             // must wake the crate.
             floor.GetTransform().SetPosition(Vec3{0, 0, 50});
         }},
    };
    float x = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works 10 units further along x, out of reach of the 4 unit wide floors and the
        // crates of the earlier ones.
        x += 10.0f;
        // No mass is passed, which makes the floor a static collider, unlike the crate.
        Object& floor = Box("Floor", Vec3{x, -0.5f, 0}, Vec3{4, 1, 4});
        Object& crate = Box("Crate", Vec3{x, 0.5f, 0}, Vec3{1}, 5.0f);
        auto* rb = crate.GetComponent<Rigidbody>();
        bool slept = false;
        for (int i = 0; i < 400 && !slept; ++i) {
            Steps(1);
            slept = rb->IsSleeping();
        }
        // Stops the test if the crate never slept, since the fall of an awake crate would prove
        // nothing about waking.
        ASSERT_TRUE(slept);
        c.remove(world, floor);
        Steps(30);
        // From 0.5 to below -0.5 is a drop of more than one unit, through the place where the
        // floor was.
        EXPECT_LT(crate.GetTransform().Position().y, -0.5f);
    }
}

TEST_F(PhysicsTest, DragDividesVelocityEveryStep) {
    struct Case {
        const char* name;
        float drag, angularDrag;
        int steps;
    };
    const Case cases[] = {{"none", 0, 0, 10}, {"light", 0.5f, 0.05f, 25}, {"heavy", 10, 3, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object& o = Box(c.name, Vec3{0, 50, 0}, Vec3{1}, 2.0f);
        auto* rb = o.GetComponent<Rigidbody>();
        // Without gravity, drag is the only thing that changes the velocity.
        rb->SetUseGravity(false);
        rb->SetDrag(c.drag);
        rb->SetAngularDrag(c.angularDrag);
        rb->SetVelocity(Vec3{10, 0, 0});
        rb->SetAngularVelocity(Vec3{0, 2, 0});
        Steps(c.steps);
        const float dt = world.GetTime().FixedDeltaTime();
        // Each step divides by 1 + drag * dt. For "heavy" with dt = 0.02 that is 10 / 1.2^7, about
        // 2.79; multiplying by 1 - drag * dt instead would give about 2.10, well outside the
        // tolerance.
        const float expected = 10.0f / std::pow(1.0f + c.drag * dt, static_cast<float>(c.steps));
        const float expectedW = 2.0f / std::pow(1.0f + c.angularDrag * dt, static_cast<float>(c.steps));
        // The tolerance scales with the expected value, plus a small fixed part for rounding.
        EXPECT_NEAR(rb->Velocity().x, expected, 1e-3f * expected + 1e-5f);
        EXPECT_NEAR(rb->AngularVelocity().y, expectedW, 1e-3f * expectedW + 1e-5f);
        world.DestroyImmediate(o);
    }
}

TEST_F(PhysicsTest, ForceModesChangeVelocityAsDefined) {
    struct Case {
        const char* name;
        ForceMode mode;
        float expectedDv;  // for a 10 N-ish push on 2 kg over one 0.02 s step
    };
    // Force and Impulse divide by the 2 kg mass, the other two ignore it; Force and Acceleration
    // are also scaled by the step time. The results are 0.1, 0.2, 5 and 10.
    const Case cases[] = {{"force", ForceMode::Force, 10.0f / 2.0f * 0.02f},
                          {"acceleration", ForceMode::Acceleration, 10.0f * 0.02f},
                          {"impulse", ForceMode::Impulse, 10.0f / 2.0f},
                          {"velocity change", ForceMode::VelocityChange, 10.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object& o = Box(c.name, Vec3{0, 50, 0}, Vec3{1}, 2.0f);
        auto* rb = o.GetComponent<Rigidbody>();
        rb->SetUseGravity(false);
        // Angular drag would shrink the spin within the step, and the torque check below expects
        // the full 1.0.
        rb->SetAngularDrag(0);
        rb->AddForce(Vec3{10, 0, 0}, c.mode);
        Steps(1);
        EXPECT_NEAR(rb->Velocity().x, c.expectedDv, 1e-4f);
        Steps(1);  // forces do not carry over to the next step
        EXPECT_NEAR(rb->Velocity().x, c.expectedDv, 1e-4f);
        rb->AddTorque(Vec3{0, 1, 0}, ForceMode::VelocityChange);
        Steps(1);
        EXPECT_NEAR(rb->AngularVelocity().y, 1.0f, 1e-4f);
        world.DestroyImmediate(o);
    }
}

TEST_F(PhysicsTest, ForceAtPositionOffCentreSpinsTheBody) {
    Object& o = Box("Box", Vec3{0, 50, 0}, Vec3{1}, 1.0f);
    auto* rb = o.GetComponent<Rigidbody>();
    rb->SetUseGravity(false);
    // The point lies one unit along +x from the centre. The torque is (1, 0, 0) x (0, 0, 1) = (0,
    // -1, 0), hence the negative y spin, while the linear change is still impulse over mass, 1.0.
    rb->AddForceAtPosition(Vec3{0, 0, 1}, Vec3{1, 50, 0}, ForceMode::Impulse);
    Steps(1);
    EXPECT_NEAR(rb->Velocity().z, 1.0f, 1e-4f);
    EXPECT_LT(rb->AngularVelocity().y, -0.1f);  // pushing +z at +x turns clockwise seen from above
    // Applied along the body's own x axis, which has turned by now, so only the length of the
    // change is checked. It is read without a step, as a velocity change acts at once.
    rb->AddRelativeForce(Vec3{1, 0, 0}, ForceMode::VelocityChange);
    EXPECT_NEAR(glm::length(rb->Velocity() - Vec3{0, 0, 1}), 1.0f, 1e-3f);
}

TEST_F(PhysicsTest, KinematicBodyIsNotPushedButPushesOthers) {
    Object& wall = Box("Wall", Vec3{0, 5, 0}, Vec3{1, 4, 4}, 1.0f);
    auto* wallBody = wall.GetComponent<Rigidbody>();
    wallBody->SetIsKinematic(true);
    Object& ball = Sphere("Ball", Vec3{-3, 5, 0}, 0.5f, 50.0f);
    auto* ballBody = ball.GetComponent<Rigidbody>();
    ballBody->SetUseGravity(false);
    ballBody->SetVelocity(Vec3{10, 0, 0});
    Steps(50);
    // Compared exactly: a hit from the 50 kg ball must not move the kinematic wall at all.
    EXPECT_EQ(wall.GetTransform().Position(), (Vec3{0, 5, 0}));
    // The wall's face is at -0.5 and the ball's radius is 0.5, so contact is at x = -1; the limit
    // leaves 0.1 for overlap.
    EXPECT_LT(ball.GetTransform().Position().x, -0.9f);
    EXPECT_LE(ballBody->Velocity().x, 0.01f);

    // Moving the kinematic wall sweeps the ball along.
    ballBody->SetVelocity(Vec3{0});
    // Puts the ball on the other side with a gap of 0.2 to the wall: 1.2 - 0.5 - 0.5.
    ball.GetTransform().SetPosition(Vec3{1.2f, 5, 0});
    for (int i = 1; i <= 50; ++i) {
        // The wall advances 0.05 per step, 2.5 in all, so it meets the ball gradually instead of
        // jumping past it.
        wallBody->MovePosition(Vec3{0.05f * static_cast<float>(i), 5, 0});
        Steps(1);
    }
    EXPECT_NEAR(wall.GetTransform().Position().x, 2.5f, 1e-4f);
    // The wall ends with its face at 3.0, so a ball centre beyond that was carried along and not
    // passed through.
    EXPECT_GT(ball.GetTransform().Position().x, 3.0f);
}

TEST_F(PhysicsTest, MovingTheTransformTeleportsTheBody) {
    Ground();
    Object& box = Box("Box", Vec3{0, 0.5f, 0}, Vec3{1}, 1.0f);
    // Steps first, so that the simulation already holds a pose for the body that the new transform
    // must replace.
    Steps(5);
    box.GetTransform().SetPosition(Vec3{10, 4, 0});
    Steps(1);
    EXPECT_NEAR(box.GetTransform().Position().x, 10.0f, 1e-3f);
    // One step of gravity lowers the box only by millimetres, so staying above 3.9 shows that the
    // new height was taken over.
    EXPECT_GT(box.GetTransform().Position().y, 3.9f);
    Steps(100);
    EXPECT_NEAR(box.GetTransform().Position().y, 0.5f, 0.02f);
}

TEST_F(PhysicsTest, ChildCollidersJoinTheParentBody) {
    Ground();
    Object& root = world.CreateObject("Root");
    root.GetTransform().SetPosition(Vec3{0, 3, 0});
    auto& rb = root.AddComponent<Rigidbody>();
    rb.SetMass(10);
    Object& left = world.CreateObject("Left", &root.GetTransform());
    left.GetTransform().SetLocalPosition(Vec3{-1, 0, 0});
    auto& leftBox = left.AddComponent<BoxCollider>();
    Object& right = world.CreateObject("Right", &root.GetTransform());
    right.GetTransform().SetLocalPosition(Vec3{1, 0, 0});
    right.AddComponent<BoxCollider>();
    // The child finds the body on its parent as soon as it is added, before any step.
    EXPECT_EQ(leftBox.AttachedRigidbody(), &rb);
    // Two equal boxes at -1 and +1 balance around the root.
    EXPECT_NEAR(glm::length(rb.CenterOfMass()), 0.0f, 1e-5f);
    Steps(150);
    // The root has no collider of its own; it rests at 0.5 because its children's boxes carry it.
    EXPECT_NEAR(root.GetTransform().Position().y, 0.5f, 0.03f);
    EXPECT_NEAR(left.GetTransform().Position().x, -1.0f, 0.03f);
    EXPECT_NEAR(right.GetTransform().Position().y, 0.5f, 0.03f);
    // Removing the body leaves the colliders static where they are.
    world.Destroy(rb);
    // Destroy is deferred, so the colliders are checked for their lost body only after stepping.
    Steps(2);
    EXPECT_EQ(leftBox.AttachedRigidbody(), nullptr);
    // Straight down onto the left box: it must still be hit in its old place, now with no body in
    // the result.
    auto hit = physics.Raycast(Vec3{-1, 5, 0}, Vec3{0, -1, 0});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->collider, &leftBox);
    EXPECT_EQ(hit->rigidbody, nullptr);
}

TEST_F(PhysicsTest, CentreOfMassMovesButInertiaStays) {
    Object& o = Box("Box", Vec3{0, 50, 0}, Vec3{2, 1, 4}, 3.0f);
    auto* rb = o.GetComponent<Rigidbody>();
    rb->SetUseGravity(false);
    // For size (2, 1, 4) and mass 3 the expected values are 17 / 4 = 4.25 about x and 20 / 4 = 5
    // about y.
    const Vec3 before = rb->InertiaTensor();
    // A solid box: I = m/12 (b^2 + c^2) per axis.
    EXPECT_NEAR(before.x, 3.0f / 12.0f * (1 + 16), 0.05f);
    EXPECT_NEAR(before.y, 3.0f / 12.0f * (4 + 16), 0.05f);
    rb->SetCenterOfMass(Vec3{0, -0.5f, 0});
    EXPECT_EQ(rb->CenterOfMass(), (Vec3{0, -0.5f, 0}));
    // Exact equality: the tensor is kept as it was and not recomputed about the new centre.
    EXPECT_EQ(rb->InertiaTensor(), before);
    EXPECT_NEAR(rb->WorldCenterOfMass().y, 49.5f, 1e-4f);
    // Pushing at the new centre does not spin it.
    rb->AddForceAtPosition(Vec3{5, 0, 0}, Vec3{0, 49.5f, 0}, ForceMode::Impulse);
    Steps(1);
    EXPECT_NEAR(glm::length(rb->AngularVelocity()), 0.0f, 1e-4f);
    // With gravity off and the push purely along x, the height must not change.
    EXPECT_NEAR(o.GetTransform().Position().y, 50.0f, 1e-4f);
}

TEST_F(PhysicsTest, CentreOfMassShiftedInPlaceMovesTheBodyAsARebuildWould) {
    // Two boxes resting on the ground; their centre of mass walks past the support edge and back. One takes
    // the in-place shift, the other a full rebuild each time (reset, then set). Both must tip alike.
    Ground();
    Object& shifted = Box("Shifted", Vec3{-10, 0.5f, 0}, Vec3{1, 1, 1}, 5.0f);
    Object& rebuilt = Box("Rebuilt", Vec3{10, 0.5f, 0}, Vec3{1, 1, 1}, 5.0f);
    auto* a = shifted.GetComponent<Rigidbody>();
    auto* b = rebuilt.GetComponent<Rigidbody>();
    // Both bodies start with a centre set explicitly, so they enter the loop in the same state.
    a->SetCenterOfMass(Vec3{0.0f});
    b->SetCenterOfMass(Vec3{0.0f});
    Steps(20);
    for (int i = 0; i < 120; ++i) {
        // The centre follows 0.9 * sin(0.05 * i). It passes the box edge at 0.5 from about i = 12,
        // peaks near i = 31 and then swings to the other side.
        const Vec3 com{0.9f * std::sin(static_cast<float>(i) * 0.05f), -0.2f, 0};
        const Vec3 before = shifted.GetTransform().Position();
        a->SetCenterOfMass(com);
        b->ResetCenterOfMass();
        b->SetCenterOfMass(com);
        EXPECT_EQ(a->CenterOfMass(), com);
        EXPECT_EQ(shifted.GetTransform().Position(), before);  // the object stays where it is
        Steps(1);
    }
    // Takes away each box's starting x, so the two paths can be compared directly.
    const Vec3 pa = shifted.GetTransform().Position() - Vec3{-10, 0, 0};
    const Vec3 pb = rebuilt.GetTransform().Position() - Vec3{10, 0, 0};
    // A rebuild drops the contact cache and keeps the old centre's velocity, so the two differ a little; a
    // shift that missed the shapes or the pose would be off by the 0.9 m the centre travels.
    EXPECT_LT(glm::length(pa - pb), 0.1f);
    EXPECT_LT(math::Angle(shifted.GetTransform().Rotation(), rebuilt.GetTransform().Rotation()), 3.0f);
    // Without this check, two boxes that both stayed upright would pass the comparison.
    EXPECT_GT(math::Angle(shifted.GetTransform().Rotation(), math::Identity), 45.0f);  // it did tip over
    EXPECT_EQ(a->InertiaTensor(), b->InertiaTensor());
}

TEST_F(PhysicsTest, FrozenRotationKeepsAnUprightCapsuleUpright) {
    Ground();
    Object& o = world.CreateObject("Capsule");
    o.GetTransform().SetPosition(Vec3{0, 1, 0});
    o.AddComponent<CapsuleCollider>();
    auto& rb = o.AddComponent<Rigidbody>();
    rb.SetFreezeRotation(true);
    // The push is 0.9 above the centre at y = 1, enough leverage to topple a capsule that was free
    // to turn.
    rb.AddForceAtPosition(Vec3{30, 0, 0}, Vec3{0, 1.9f, 0}, ForceMode::Impulse);
    Steps(60);
    EXPECT_LT(math::Angle(o.GetTransform().Rotation(), math::Identity), 0.01f);
    // Only rotation is frozen; the capsule must still slide along.
    EXPECT_GT(o.GetTransform().Position().x, 0.5f);
}

TEST_F(PhysicsTest, IgnoredCollisionsLetBodiesPassThrough) {
    struct Case {
        const char* name;
        bool ignorePair, ignoreLayers;
        bool fallsThrough;
    };
    const Case cases[] = {{"collides", false, false, false},
                          {"ignored pair", true, false, true},
                          {"ignored layers", false, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Object& floor = Box("Floor", Vec3{0, 0, 0}, Vec3{4, 0.5f, 4});
        floor.SetLayer(8);
        Object& box = Box("Box", Vec3{0, 2, 0}, Vec3{1}, 1.0f);
        box.SetLayer(9);
        // The flag is passed in every case, so false states outright that the pair does collide.
        physics.IgnoreCollision(*floor.GetComponent<Collider>(), *box.GetComponent<Collider>(), c.ignorePair);
        physics.IgnoreLayerCollision(8, 9, c.ignoreLayers);
        // Asked with the layers in the other order: the rule holds both ways.
        EXPECT_EQ(physics.GetIgnoreLayerCollision(9, 8), c.ignoreLayers);
        Steps(60);
        // The floor's top is at 0.25, so a box that is held rests at 0.75; below -1 it can only
        // have passed through.
        EXPECT_EQ(box.GetTransform().Position().y < -1.0f, c.fallsThrough);
        // Removed at once, because the next case builds its floor and box in the same place.
        world.DestroyImmediate(floor);
        world.DestroyImmediate(box);
    }
    // The last case leaves the two layers ignoring each other, so the rule is put back.
    physics.IgnoreLayerCollision(8, 9, false);
}

}  // namespace
}  // namespace engine::test

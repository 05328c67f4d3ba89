// The scene camera rig: pitch limits on foot and in vehicles, sensitivity, the pitch wrap, and the wall-clip
// guard shortening the arm down to its shortest length and letting it out again.
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_world.h"
#include "game/character/scene_camera.h"
#include "tests/engine/core/test_world.h"

namespace game {
namespace {

using engine::Vec3;
namespace math = engine::math;

// Builds a camera rig and a target in a fresh world, drives them with touch axes, rotations or
// physics bodies, and reads back pitch, yaw and arm length. Build has to run first, because the
// rig pointers are null until then. Drag passes its values through the world's Input, and the rig
// turns only when the world is stepped. Time moves only through those steps, so the frame counts
// decide how long the arm has to settle and how long a freeze lasts.
class CameraFixture : public ::testing::Test {
protected:
    engine::World world{engine::test::TestSettings()};
    engine::Object* rigObject = nullptr;
    SceneCamera* rig = nullptr;
    engine::Object* target = nullptr;

    void Build() {
        rigObject = &BuildSceneCamera(world, 3.0f);
        rig = rigObject->GetComponent<SceneCamera>();
        target = &world.CreateObject("Target");
        rig->SetTarget(target, target);
        rig->SetCameraMode(true, 3.0f);
    }
    // The override is set again before each step, so the drag adds up over the frames: Drag(2, 0,
    // 10) feeds 20 in total. Clearing the axes and the touch afterwards keeps later steps from
    // turning the rig further.
    void Drag(float dx, float dy, int frames) {
        engine::Input& input = engine::GetInput(world);
        rig->SetTouched(true);
        for (int i = 0; i < frames; ++i) {
            input.SetAxisOverride("Touch X", dx);
            input.SetAxisOverride("Touch Y", dy);
            world.Step(1.0f / 60.0f);
        }
        input.ClearAxisOverride("Touch X");
        input.ClearAxisOverride("Touch Y");
        rig->SetTouched(false);
    }
    // The camera sits behind the pivot at a negative local z, so a z of -3 gives a length of 3.
    float ArmLength() const { return -rig->cam->GetTransform().LocalPosition().z; }
};

TEST_F(CameraFixture, PitchStaysWithinTheLimitsOfEachMode) {
    Build();
    struct Case {
        const char* name;
        bool onFoot;
        float dragY;
        float pitch;
    };
    // Thirty frames of 50 add up to 1500, far past either limit, so the expected pitches are the
    // limits themselves. An upward drag lowers the pitch. The rig is kept between cases, so each
    // drag starts from the limit the previous one reached.
    const Case cases[] = {
        {"on foot, dragged far up", true, 50.0f, -60.0f},
        {"on foot, dragged far down", true, -50.0f, 80.0f},
        {"vehicle, dragged far up", false, 50.0f, -40.0f},
        {"vehicle, dragged far down", false, -50.0f, 80.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig->SetCameraMode(c.onFoot, 3.0f);
        Drag(0.0f, c.dragY, 30);
        EXPECT_FLOAT_EQ(rig->y, c.pitch);
        // The transform may report -60 as 300. DeltaAngle from zero brings it back to the signed
        // value before comparing.
        EXPECT_NEAR(math::DeltaAngle(0.0f, rigObject->GetTransform().EulerAngles().x), c.pitch, 0.01f);
    }
}

TEST_F(CameraFixture, SensitivityScalesTheDragAndDefaultsToOne) {
    struct Case {
        const char* name;
        bool stored;
        float sensitivity;
        float yaw;
    };
    // Yaw is 10 frames times a drag of 2 times the sensitivity: 20 at the default of 1, 10 at 0.5
    // and 40 at 2. The 0 in the "missing" case is not used.
    const Case cases[] = {
        {"missing", false, 0.0f, 20.0f}, {"half", true, 0.5f, 10.0f}, {"double", true, 2.0f, 40.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored) {
            world.GetPrefs().SetFloat("sensitivity", c.sensitivity);
        } else {
            world.GetPrefs().DeleteKey("sensitivity");
        }
        // A new rig in each case starts again from yaw zero, with the preference already in place.
        // The old one is destroyed at the end of the loop, so two rigs never answer the same drag.
        Build();
        Drag(2.0f, 0.0f, 10);
        EXPECT_NEAR(rig->x, c.yaw, 1e-4f);
        world.DestroyImmediate(*rigObject);
    }
}

TEST_F(CameraFixture, PitchReadBackFromARotationKeepsItsSign) {
    Build();
    rig->SetRotation(math::Euler(-10.0f, 45.0f, 0.0f));  // reads back as pitch 350
    world.Step(1.0f / 60.0f);
    EXPECT_NEAR(rig->y, -10.0f, 1e-3f);
    EXPECT_NEAR(rig->x, 45.0f, 1e-3f);
    // The vehicle follow writes the rig's pitch back as read, in 0..360.
    rig->y = 350.0f;
    // 350 has to wrap to -10 before the limits apply. Clamped as it stands, it would end at the
    // upper limit of 80.
    world.Step(1.0f / 60.0f);
    EXPECT_NEAR(rig->y, -10.0f, 1e-3f);
}

TEST_F(CameraFixture, WallBehindThePivotShortensTheArmNeverBelowTheShortest) {
    Build();
    world.Step(1.0f / 60.0f);
    ASSERT_NEAR(ArmLength(), 3.0f, 1e-4f);
    // The rig looks along +z, so the camera sits behind the pivot at -z.
    engine::Object& wall = world.CreateObject("Wall");
    wall.AddComponent<engine::BoxCollider>().SetSize(Vec3{10, 10, 0.2f});
    struct Case {
        const char* name;
        float wallZ;  // the wall's near face
        float arm;
    };
    // The camera keeps the guard's sphere radius (0.1) off the wall.
    const Case cases[] = {{"wall at 1.2", -1.2f, 1.1f}, {"wall at 0.3 is closer than 0.5", -0.3f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The position is the box's centre and the box is 0.2 thick, so a near face at -1.2 needs
        // the centre at -1.3.
        wall.GetTransform().SetPosition(Vec3{0, 0, c.wallZ - 0.1f});
        world.StepFrames(60);
        EXPECT_NEAR(ArmLength(), c.arm, 0.03f);
        // The tolerance above would let 0.47 pass, so the shortest length is checked again as a
        // hard floor.
        EXPECT_GE(ArmLength(), 0.5f);
        EXPECT_TRUE(rig->protectCameraFromWallClip->protecting);
    }
    wall.SetActive(false);
    world.StepFrames(180);
    EXPECT_NEAR(ArmLength(), 3.0f, 0.02f);
    EXPECT_FALSE(rig->protectCameraFromWallClip->protecting);
}

TEST_F(CameraFixture, CharacterTaggedPlayerNeverPullsTheCameraIn) {
    Build();
    engine::Object& self = world.CreateObject("Me");
    self.SetTag("Player");
    // The box spans z from -1 to -2, between the pivot and the camera at -3. If it counted as a
    // wall, the arm would shrink to about 0.9.
    self.AddComponent<engine::BoxCollider>().SetSize(Vec3{1, 2, 1});
    self.AddComponent<engine::Rigidbody>().SetIsKinematic(true);
    self.GetTransform().SetPosition(Vec3{0, 0, -1.5f});
    world.StepFrames(60);
    EXPECT_NEAR(ArmLength(), 3.0f, 1e-3f);
}

TEST_F(CameraFixture, VehicleModeTurnsAlongTheMotionOnlyAfterTheFreezeAndAboveTheSpeed) {
    Build();
    rig->followVelocity = true;
    rig->m_UpdateType = UpdateType::PhysicsStep;
    auto& body = target->AddComponent<engine::Rigidbody>();
    body.SetIsKinematic(false);
    engine::GetPhysics(world).SetGravity(Vec3{0});
    // Build set this target before it had a Rigidbody, so it is set again now that there is a
    // velocity to follow.
    rig->SetTarget(target, target);
    rig->SetCameraMode(false, 6.0f);
    struct Case {
        const char* name;
        Vec3 velocity;
        bool turns;
    };
    const Case cases[] = {{"3 m/s", {3, 0, 0}, false}, {"10 m/s", {10, 0, 0}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rigObject->GetTransform().SetRotation(math::Identity);
        Drag(0.0f, 0.0f, 1);  // freezes automatic turning for 3 s
        body.SetVelocity(c.velocity);
        world.StepFrames(120);  // 2 s: still frozen
        EXPECT_LT(std::abs(math::DeltaAngle(0.0f, rigObject->GetTransform().EulerAngles().y)), 1.0f);
        // Ten more seconds outlast what is left of the 3 s freeze. The velocity is written before
        // each step so that it stays at the case's speed. Motion along +x corresponds to a yaw of
        // 90.
        for (int i = 0; i < 600; ++i) {
            body.SetVelocity(c.velocity);
            world.Step(1.0f / 60.0f);
        }
        const float yaw = rigObject->GetTransform().EulerAngles().y;
        EXPECT_EQ(std::abs(math::DeltaAngle(90.0f, yaw)) < 5.0f, c.turns) << "yaw " << yaw;
    }
}

TEST_F(CameraFixture, SlowTurnAcrossTheRearSeamIsNotTakenForASpin) {
    Build();
    rig->m_UpdateType = UpdateType::PhysicsStep;
    rig->SetCameraMode(false, 6.0f);
    // One degree a step (50 degrees a second, below the 90 degree limit), passing from +179 to -179.
    float yaw = 150.0f;
    // Yaw runs from 151 to 550 and meets the seam at 180 and again at 540. The checks start at
    // 352, after the turn amount has had time to build up, so the second crossing falls inside
    // them. Subtracting the raw angles there would give a jump of 358 degrees instead of 2.
    for (int i = 0; i < 400; ++i) {
        yaw += 1.0f;
        target->GetTransform().SetRotation(math::Euler(0.0f, yaw, 0.0f));
        // Stepping by the fixed time step gives one physics step per turn of one degree.
        world.StepFrames(1, world.GetTime().FixedDeltaTime());
        if (i > 200) {
            EXPECT_GT(rig->currentTurnAmount, 0.95f) << "yaw " << yaw;
        }
    }
}

}  // namespace
}  // namespace game

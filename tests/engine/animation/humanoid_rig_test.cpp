// humanoid_rig_test.cpp -- the blocky character's poses respond to the character parameters and layers.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/animation/humanoid_rig.h"
#include "engine/core/world.h"
#include "engine/render/material.h"

namespace engine {
namespace {

// Builds the blocky character in a world of its own, sets animator parameters, layer weights and
// triggers, steps the world and measures where the bones ended up. A parameter has no effect on
// the pose until a step has run, so each check follows at least one step. Hand and foot positions
// are read in the character's own space. Most checks compare with a pose measured earlier in the
// same test, so the order of the steps matters.
constexpr float Dt = 1.0f / 60.0f;

class RigTest : public ::testing::Test {
protected:
    RigTest() : root(HumanoidRig::Build(world)), animator(*root.GetComponent<Animator>()) {}

    Transform& Bone(HumanBone bone) { return *animator.Bone(bone); }
    /// Largest forward/back swing of the left thigh over a second, in degrees.
    float ThighSwing() {
        float most = 0.0f;
        for (int i = 0; i < 60; ++i) {
            world.Step(Dt);
            // The angle to the rest pose has no sign, so a swing forwards and one backwards count
            // alike. Sixty steps of Dt make up the second.
            most = std::max(most, math::Angle(Bone(HumanBone::LeftUpperLeg).LocalRotation(),
                                              animator.RestRotation(HumanBone::LeftUpperLeg)));
        }
        return most;
    }
    /// Where the right hand (the end of the lower arm) is, in the character's own space.
    Vec3 RightHand() {
        return root.GetTransform().InverseTransformPoint(
            Bone(HumanBone::RightLowerArm).TransformPoint({0, -0.28f, 0}));
    }
    Vec3 LeftFoot() {
        return root.GetTransform().InverseTransformPoint(
            Bone(HumanBone::LeftLowerLeg).TransformPoint({0, -0.42f, 0}));
    }

    // The order of these three members matters: the constructor builds root from world and takes
    // animator from root, and members are initialised in the order they are declared.
    World world;
    Object& root;
    Animator& animator;
};

TEST_F(RigTest, BuildsEveryBoneWithABoxAndBindsThem) {
    for (int i = 0; i < HumanBoneCount; ++i) {
        const auto bone = static_cast<HumanBone>(i);
        SCOPED_TRACE(HumanBoneName(bone));
        Transform* t = animator.Bone(bone);
        ASSERT_NE(t, nullptr);
        // The search covers children too, so the box may hang below the bone's own object.
        EXPECT_NE(t->GetObject().GetComponentInChildren<MeshRenderer>(), nullptr);
    }
    // Feet on the ground, head at about 1.8 m.
    EXPECT_NEAR(LeftFoot().y, 0.1f, 0.1f);
    const float headTop = Bone(HumanBone::Head).TransformPoint({0, 0.26f, 0}).y;
    EXPECT_NEAR(headTop, 1.85f, 0.15f);
}

TEST_F(RigTest, WalkAndRunSwingTheLegsByForwardAmount) {
    struct Case {
        const char* name;
        float forward;
        float minSwing, maxSwing;
    } cases[] = {
        {"standing", 0.0f, 0.0f, 0.5f},
        {"walking", 0.4f, 15.0f, 30.0f},
        {"running", 1.0f, 45.0f, 60.0f},
    };
    // The cases share one animator without a reset. Going from slow to fast keeps a wider swing
    // left by an earlier case out of the next maximum.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        animator.SetFloat("Forward", c.forward);
        const float swing = ThighSwing();
        EXPECT_GE(swing, c.minSwing);
        EXPECT_LE(swing, c.maxSwing);
    }
}

TEST_F(RigTest, AirborneTucksTheLegs) {
    world.StepFrames(5, Dt);
    const Vec3 groundedFoot = LeftFoot();
    animator.SetBool("OnGround", false);
    animator.SetFloat("Jump", 4.0f);
    world.StepFrames(30, Dt);
    EXPECT_GT(LeftFoot().y, groundedFoot.y + 0.2f) << "knee pulled up while rising";
    animator.SetBool("OnGround", true);
    world.StepFrames(60, Dt);
    EXPECT_NEAR(LeftFoot().y, groundedFoot.y, 0.02f) << "back to standing after landing";
}

TEST_F(RigTest, AimLayerRaisesTheArmAlongTheAimAngle) {
    world.StepFrames(5, Dt);
    const Vec3 relaxed = RightHand();
    EXPECT_LT(relaxed.z, 0.15f) << "the arm hangs at the side";
    // Layer 1 carries the aiming pose; its weight alone takes the arm from hanging to level, and
    // setting it back to 0 must restore the relaxed hand position.
    animator.SetLayerWeight(1, 1.0f);
    world.StepFrames(2, Dt);
    const Vec3 level = RightHand();
    EXPECT_GT(level.z, 0.4f) << "pointing forwards";
    const float shoulderHeight = Bone(HumanBone::RightUpperArm).Position().y;
    // The shoulder is read in world space and the hand in the character's space, so this
    // comparison holds only while the root stands upright at height zero.
    EXPECT_NEAR(level.y, shoulderHeight, 0.05f);
    // The character controller writes the aim angle positive looking up.
    animator.SetFloat("VerAimAngle", 30.0f);
    world.StepFrames(2, Dt);
    EXPECT_GT(RightHand().y, level.y + 0.1f) << "positive aim angle aims up";
    animator.SetFloat("VerAimAngle", -30.0f);
    world.StepFrames(2, Dt);
    EXPECT_LT(RightHand().y, level.y - 0.1f) << "negative aim angle aims down";
    animator.SetLayerWeight(1, 0.0f);
    world.StepFrames(2, Dt);
    EXPECT_NEAR(glm::distance(RightHand(), relaxed), 0.0f, 0.02f);
}

TEST_F(RigTest, RecoilKicksOnShotAndConsumesTheTrigger) {
    animator.SetLayerWeight(1, 1.0f);
    world.StepFrames(2, Dt);
    const Vec3 aimed = RightHand();
    animator.SetLayerWeight(2, 1.0f);
    // The trigger is set before a single step, which must both show the kick and clear the
    // trigger.
    animator.SetTrigger("Shot");
    world.Step(Dt);
    EXPECT_FALSE(animator.GetTrigger("Shot"));
    EXPECT_GT(RightHand().y, aimed.y + 0.05f) << "muzzle climbs at the kick";
    animator.SetLayerWeight(2, 0.0f);
    world.Step(Dt);
    // The recoil goes with its layer's weight: one step after the weight drops to 0, the hand is
    // back within 1 cm of the aimed position.
    EXPECT_NEAR(glm::distance(RightHand(), aimed), 0.0f, 0.01f);
}

}  // namespace
}  // namespace engine

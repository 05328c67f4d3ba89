// animator_test.cpp -- parameters, damping, triggers, layer weights and avatar rebinding.
#include <gtest/gtest.h>

#include "engine/animation/animator.h"
#include "engine/core/world.h"

namespace engine {
namespace {

// Each test builds its own World with an Animator and checks what the animator stores and binds.
// Parameters are addressed by name and layers by index, and both are read back straight after a
// set, without stepping the world. The rebinding tests need more order: bones exist as named child
// objects, SetAvatar supplies the names to look for, Rebind does the lookup, and only then does
// Bone return transforms. A world step then lets the animator's controller pose what was bound.
TEST(AnimatorTest, DampedFloatFollowsSmoothDampWithoutOvershoot) {
    World world;
    Animator& animator = world.CreateObject("A").AddComponent<Animator>();
    constexpr float Dt = 1.0f / 60.0f;
    constexpr float DampTime = 0.1f;
    float expected = 0.0f;
    float velocity = 0.0f;
    float previous = 0.0f;
    for (int frame = 1; frame <= 120; ++frame) {
        // One damped call moves the value by one Dt only, so it has to be repeated every frame to
        // reach the target.
        animator.SetFloat("Forward", 1.0f, DampTime, Dt);
        // The reference curve keeps its velocity in a local variable across frames; the animator
        // has to keep its own for "Forward", or the two curves would part after the first step.
        expected = math::SmoothDamp(expected, 1.0f, velocity, DampTime, math::Infinity, Dt);
        const float value = animator.GetFloat("Forward");
        ASSERT_NEAR(value, expected, 1e-6f) << "frame " << frame;
        ASSERT_GE(value, previous) << "approaches monotonically";
        ASSERT_LE(value, 1.0f) << "never overshoots";
        previous = value;
        // Six frames of 1/60 s make 0.1 s, exactly one DampTime, so the expected value is 1 - 3 *
        // 0.1353, about 0.594.
        if (frame == 6) {
            // A critically damped spring with angular frequency 2 / dampTime has covered 1 - (1 + 2) / e^2 of
            // the way (about 59%) after one damping time.
            EXPECT_NEAR(value, 1.0f - 3.0f * std::exp(-2.0f), 0.02f);
        }
    }
    EXPECT_NEAR(animator.GetFloat("Forward"), 1.0f, 1e-3f);

    // Turning back: the kept velocity carries on briefly, then the value falls towards the new target.
    animator.SetFloat("Forward", 0.0f, DampTime, Dt);
    EXPECT_LT(animator.GetFloat("Forward"), 1.0f);
    // Damping time 0, or an undamped set, puts the value there at once.
    animator.SetFloat("Forward", 0.25f, 0.0f, Dt);
    EXPECT_FLOAT_EQ(animator.GetFloat("Forward"), 0.25f);
}

TEST(AnimatorTest, ParametersOfEachKindAndTriggerConsumption) {
    World world;
    Animator& animator = world.CreateObject("A").AddComponent<Animator>();
    EXPECT_EQ(animator.GetFloat("Missing"), 0.0f);
    EXPECT_FALSE(animator.GetBool("Missing"));
    EXPECT_EQ(animator.GetInteger("Missing"), 0);
    // Asked after the three reads above, so it also shows that reading a missing parameter does
    // not create it.
    EXPECT_FALSE(animator.HasParameter("Missing"));

    animator.SetBool("OnGround", true);
    animator.SetInteger("Weapon", 2);
    animator.SetFloat("VerAimAngle", -12.5f);
    EXPECT_TRUE(animator.GetBool("OnGround"));
    EXPECT_EQ(animator.GetInteger("Weapon"), 2);
    EXPECT_FLOAT_EQ(animator.GetFloat("VerAimAngle"), -12.5f);
    animator.SetInteger("Weapon", -1);
    EXPECT_EQ(animator.GetInteger("Weapon"), -1);

    EXPECT_FALSE(animator.ConsumeTrigger("Shot"));
    animator.SetTrigger("Shot");
    // GetTrigger only looks: the trigger is still set for the ConsumeTrigger that follows, which
    // returns true once and clears it.
    EXPECT_TRUE(animator.GetTrigger("Shot"));
    EXPECT_TRUE(animator.ConsumeTrigger("Shot"));
    EXPECT_FALSE(animator.GetTrigger("Shot")) << "consumed by its user";
    EXPECT_FALSE(animator.ConsumeTrigger("Shot"));
    animator.SetTrigger("Shot");
    animator.ResetTrigger("Shot");
    EXPECT_FALSE(animator.ConsumeTrigger("Shot"));
    // Consuming a parameter of another kind returns false and must leave its value alone, which
    // the next line checks.
    EXPECT_FALSE(animator.ConsumeTrigger("OnGround")) << "a bool is not a trigger";
    EXPECT_TRUE(animator.GetBool("OnGround"));
}

// Layer 0 is fixed at weight 1, while other layers start at 0 and are clamped to the range 0 to 1.
TEST(AnimatorTest, LayerWeights) {
    World world;
    Animator& animator = world.CreateObject("A").AddComponent<Animator>();
    EXPECT_EQ(animator.GetLayerWeight(0), 1.0f);
    EXPECT_EQ(animator.GetLayerWeight(1), 0.0f);
    animator.SetLayerWeight(1, 1.0f);
    animator.SetLayerWeight(2, 0.25f);
    EXPECT_EQ(animator.GetLayerWeight(1), 1.0f);
    EXPECT_EQ(animator.GetLayerWeight(2), 0.25f);
    animator.SetLayerWeight(2, 3.0f);
    EXPECT_EQ(animator.GetLayerWeight(2), 1.0f) << "clamped";
    animator.SetLayerWeight(1, -1.0f);
    EXPECT_EQ(animator.GetLayerWeight(1), 0.0f);
    animator.SetLayerWeight(0, 0.0f);
    EXPECT_EQ(animator.GetLayerWeight(0), 1.0f) << "the base layer always counts fully";
    // Setting a layer past the end grows the list to index + 1, here 6, and the layers skipped on
    // the way read as 0. Reads outside the list, even at a negative index, give 0 as well.
    animator.SetLayerWeight(5, 0.5f);
    EXPECT_EQ(animator.LayerCount(), 6);
    EXPECT_EQ(animator.GetLayerWeight(4), 0.0f);
    EXPECT_EQ(animator.GetLayerWeight(40), 0.0f);
    EXPECT_EQ(animator.GetLayerWeight(-1), 0.0f);
}

/// Records which transforms it was asked to pose.
class Recorder : public AnimatorController {
public:
    // The null check matters because Bone returns null both before a skeleton is bound and after
    // the bone's object is destroyed.
    void Evaluate(Animator& animator, float) override {
        ++calls;
        if (Transform* hips = animator.Bone(HumanBone::Hips)) {
            hips->SetLocalRotation(math::Euler(0.0f, 90.0f, 0.0f));
        }
    }
    int calls = 0;
};

TEST(AnimatorTest, AvatarRebindsToAnotherAnimatorsSkeleton) {
    World world;
    Object& seat = world.CreateObject("Seat");
    Animator& seatAnimator = seat.AddComponent<Animator>();
    auto recorder = std::make_unique<Recorder>();
    // Taken before the move, since the unique_ptr is empty afterwards and the test still has to
    // read the call count.
    Recorder& record = *recorder;
    seatAnimator.SetController(std::move(recorder));

    // A figure with its own animator, parented under the seat.
    Object& figure = world.CreateObject("Figure", &seat.GetTransform());
    Object& hips = world.CreateObject("Hips", &figure.GetTransform());
    Object& spine = world.CreateObject("Spine", &hips.GetTransform());
    spine.GetTransform().SetLocalPosition({0, 0.2f, 0});
    Animator& figureAnimator = figure.AddComponent<Animator>();
    figureAnimator.SetAvatar(Avatar::Humanoid());
    // Rebind returns how many bones it found: Hips and Spine here, out of all the names in the
    // avatar.
    EXPECT_EQ(figureAnimator.Rebind(), 2);
    EXPECT_EQ(seatAnimator.Bone(HumanBone::Hips), nullptr);

    // The avatar is fetched while the figure's animator still exists, because the next line
    // destroys that component. The figure's objects stay, so the seat's animator can find them
    // below itself.
    const auto avatar = figureAnimator.GetAvatar();
    world.Destroy(figureAnimator);
    seatAnimator.SetAvatar(avatar);
    EXPECT_EQ(seatAnimator.Rebind(), 2);
    EXPECT_EQ(seatAnimator.Bone(HumanBone::Hips), &hips.GetTransform());
    EXPECT_EQ(seatAnimator.Bone(HumanBone::Spine), &spine.GetTransform());
    // The rest position is the spine's local offset from the hips, as it stood when Rebind ran.
    EXPECT_EQ(seatAnimator.RestPosition(HumanBone::Spine), (Vec3{0, 0.2f, 0}));
    EXPECT_EQ(seatAnimator.Bone(HumanBone::Head), nullptr);

    world.Step(1.0f / 60.0f);
    EXPECT_GE(record.calls, 1);
    EXPECT_NEAR(hips.GetTransform().LocalEulerAngles().y, 90.0f, 1e-3f)
        << "the seat's controller drives the figure";

    // Bones destroyed later read as missing instead of dangling.
    world.DestroyImmediate(figure);
    EXPECT_EQ(seatAnimator.Bone(HumanBone::Hips), nullptr);
    // Steps once more with the bound bones gone, so that an evaluation has to cope with a null
    // Hips.
    world.Step(1.0f / 60.0f);
}

TEST(AnimatorTest, AvatarWithOtherBoneNamesBindsThoseObjects) {
    World world;
    Object& root = world.CreateObject("Root");
    Object& pelvis = world.CreateObject("pelvis", &root.GetTransform());
    std::array<std::string, HumanBoneCount> names;
    for (int i = 0; i < HumanBoneCount; ++i) {
        // Names such as "unused0" match no object in the scene, so only the entry replaced below
        // can bind and Rebind returns 1.
        names[static_cast<std::size_t>(i)] = std::string("unused") + std::to_string(i);
    }
    names[static_cast<std::size_t>(HumanBone::Hips)] = "pelvis";
    Animator& animator = root.AddComponent<Animator>();
    animator.SetAvatar(std::make_shared<const Avatar>(names));
    EXPECT_EQ(animator.Rebind(), 1);
    EXPECT_EQ(animator.Bone(HumanBone::Hips), &pelvis.GetTransform());
}

}  // namespace
}  // namespace engine

// The character controller: walk and run speeds, head look limits, the eight-value stream and what a replica
// does with it (glide, snap, smooth drawing, bad messages dropped).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "game/character/aim_manager.h"
#include "game/character/custom_character_controller.h"
#include "game/character/scene_camera.h"
#include "game/room/character_template.h"
#include "game/room/player_manager.h"
#include "tests/engine/core/test_world.h"

namespace game {
namespace {

using engine::Quat;
using engine::Vec3;
namespace math = engine::math;

// A world with flat ground and one character made from the registered template. Tests steer it
// through the input overrides and advance time with Steps, so nothing moves between calls.
class CharacterFixture : public ::testing::Test {
protected:
    engine::World world{engine::test::TestSettings()};
    engine::Object* character = nullptr;
    CustomCharacterController* controller = nullptr;

    void SetUp() override {
        engine::Object& ground = world.CreateObject("Ground");
        // The box is 1 high and centred at -0.5, so its top lies at y = 0, just under the
        // character's start at 0.05.
        ground.GetTransform().SetPosition(Vec3{0, -0.5f, 0});
        ground.AddComponent<engine::BoxCollider>().SetSize(Vec3{400, 1, 400});
        // The template has to be registered first, since Instantiate finds it by the name
        // "Character".
        RegisterCharacterTemplate(world);
        character = world.Templates().Instantiate(world, "Character", Vec3{0, 0.05f, 0}, math::Identity);
        // A fatal failure in SetUp keeps the test body from running with a null character.
        ASSERT_NE(character, nullptr);
        controller = character->GetComponent<CustomCharacterController>();
        ASSERT_EQ(character->Layer(), CharacterLayer);
        // Lets the character come to rest on the ground before a test measures anything.
        Steps(20);
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            world.Step(world.GetTime().FixedDeltaTime());
        }
    }
};

TEST_F(CharacterFixture, FullStickRunsAtFiveAndWalksAtTwoAndAHalfWithFire3) {
    struct Case {
        const char* name;
        bool fire3;
        float speed;
    };
    const Case cases[] = {{"run", false, 5.0f}, {"walk", true, 2.5f}};
    engine::Input& input = engine::GetInput(world);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input.SetAxisOverride("Vertical", 1.0f);
        input.SetAxisOverride("Horizontal", 1.0f);  // diagonal full deflection is clamped to length 1
        if (c.fire3) {
            input.PressButton("Fire3");
        }
        // Gets the character up to speed first, so that the measured stretch does not include the
        // start.
        Steps(40);
        const Vec3 start = character->GetTransform().Position();
        // Fifty steps of 0.02 s make one second, so the distance moved in metres equals the speed
        // in metres per second.
        Steps(50);
        const Vec3 moved = character->GetTransform().Position() - start;
        // Height is left out, so that settling on the ground does not count as walking.
        EXPECT_NEAR(glm::length(Vec3{moved.x, 0, moved.z}), c.speed, 0.15f);
        EXPECT_EQ(controller->walk(), c.fire3);
        input.ReleaseButton("Fire3");
        input.ClearAxisOverride("Vertical");
        input.ClearAxisOverride("Horizontal");
        // Brings the character to a stop, so the walking case does not begin with speed left from
        // the run.
        Steps(40);
    }
}

TEST_F(CharacterFixture, HeadFollowsTheCameraWithinItsLimits) {
    engine::Object& rig = world.CreateObject("Rig");
    controller->playerCamera = rig;
    ASSERT_TRUE(controller->headTransform);
    // The aim manager and the controller must refer to the same head, or aiming and head look
    // would work on different objects.
    EXPECT_EQ(character->GetComponent<AimManager>()->headTransform, controller->headTransform);
    struct Case {
        const char* name;
        Vec3 camera;  // Euler degrees of the rig
        float pitch;
        float yaw;
    };
    // Angles above 180 stand for the other direction: 240 is -120 and stops at -75, and 300 is -60
    // and stops at -50. Positive pitch looks down, and the limits differ, 40 down against 50 up.
    const Case cases[] = {
        {"120 right turns 75", {0, 120, 0}, 0, 75}, {"120 left turns -75", {0, 240, 0}, 0, -75},
        {"60 down bends 40", {60, 0, 0}, 40, 0},    {"60 up bends -50", {300, 0, 0}, -50, 0},
        {"inside the limits", {20, 30, 0}, 20, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.GetTransform().SetRotation(math::Euler(c.camera));
        Steps(120);  // the head blends there at 10 per second
        const Quat head = controller->headTransform->GetTransform().LocalRotation();
        EXPECT_LT(math::Angle(head, math::Euler(c.pitch, c.yaw, 0)), 0.5f);
        // The rotation meant for the network has to be the limited and blended one that the head
        // really shows, not the raw camera rotation.
        EXPECT_LT(math::Angle(controller->networkHeadRot, head), 1e-3f);
    }
}

TEST_F(CharacterFixture, AnimatorFollowsWalkingRunningAndJumping) {
    engine::Animator* anim = controller->animator.Get();
    ASSERT_NE(anim, nullptr);
    ASSERT_EQ(anim->GetObject().GetTransform().Parent(), &character->GetTransform());
    engine::Input& input = engine::GetInput(world);
    struct Case {
        const char* name;
        bool fire3;
        float forward;
    };
    // Forward is relative to running speed: walking at 2.5 out of 5 gives 0.5.
    const Case cases[] = {{"walk", true, 0.5f}, {"run", false, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fire3) {
            input.PressButton("Fire3");
        }
        input.SetAxisOverride("Vertical", 1.0f);
        // The parameter is damped, so it needs time to come close to its final value.
        Steps(90);
        EXPECT_NEAR(anim->GetFloat("Forward"), c.forward, 0.05f);
        EXPECT_TRUE(anim->GetBool("OnGround"));
        if (c.fire3) {
            input.ReleaseButton("Fire3");
        }
    }
    // The stick is still held from the loop above, so this is a jump while running.
    input.PressButton("Jump");
    float highestJump = 0.0f;
    bool airborne = false;
    // Looks after every single step, because the jump is short: airborne stays true once the
    // ground flag has dropped, and highestJump keeps the peak.
    for (int i = 0; i < 20; ++i) {
        Steps(1);
        airborne = airborne || !anim->GetBool("OnGround");
        highestJump = std::max(highestJump, anim->GetFloat("Jump"));
    }
    input.ReleaseButton("Jump");
    input.ClearAxisOverride("Vertical");
    EXPECT_TRUE(airborne);
    EXPECT_GT(highestJump, 1.0f);  // rising speed reaches the damped parameter
    // Two seconds are enough to land and for the damped Forward value to run down after the stick
    // was released.
    Steps(100);
    EXPECT_TRUE(anim->GetBool("OnGround"));
    EXPECT_NEAR(anim->GetFloat("Forward"), 0.0f, 0.05f);
}

TEST_F(CharacterFixture, AimModeSetsLayerOneAndResetsTheVerticalAngle) {
    engine::Animator* anim = controller->animator.Get();
    ASSERT_NE(anim, nullptr);
    // Starts from a value other than zero, so the reset made by AimMode can be seen.
    anim->SetFloat("VerAimAngle", 12.0f);
    controller->AimMode(true);
    EXPECT_EQ(anim->GetLayerWeight(1), 1.0f);
    EXPECT_EQ(anim->GetFloat("VerAimAngle"), 0.0f);
    engine::Object& rig = world.CreateObject("Rig");
    rig.GetTransform().SetRotation(math::Euler(-10.0f, 0, 0));  // 10 degrees up
    controller->playerCamera = rig;
    Steps(2);
    // The sign is turned round: a camera pitch of -10 looks up and becomes +10 in the animator.
    EXPECT_NEAR(anim->GetFloat("VerAimAngle"), 10.0f, 1e-3f);
    controller->AimMode(false);
    EXPECT_EQ(anim->GetLayerWeight(1), 0.0f);
    EXPECT_EQ(anim->GetFloat("VerAimAngle"), 0.0f);
}

/// A bare controller standing in for a replica: its steps are called by hand.
class ReplicaFixture : public ::testing::Test {
protected:
    engine::World world{engine::test::TestSettings()};
    CustomCharacterController* replica = nullptr;

    void SetUp() override {
        engine::Object& o = world.CreateObject("Replica");
        replica = &kit::movement::AddCharacter<CustomCharacterController>(o);
        // A kinematic body and a disabled movement component leave NetworkMove as the only thing
        // that moves the replica, so each call can be checked exactly.
        o.GetComponent<engine::Rigidbody>()->SetIsKinematic(true);
        o.GetComponent<kit::movement::CharacterMovement>()->SetEnabled(false);
    }
    // Builds a valid message in stream order: position, rotation, forward amount, grounded flag,
    // velocity, head rotation, one more vector and the vertical aim angle. Tests that spoil one
    // value address it by its index here.
    net::ValueArray State(Vec3 pos, Quat rot = math::Identity) const {
        using net::ToValue;
        return {ToValue(pos),           ToValue(rot),           ToValue(0.5f),
                ToValue(true),          ToValue(Vec3{1, 0, 0}), ToValue(math::Euler(0, 30, 0)),
                ToValue(Vec3{0, 0, 1}), ToValue(7.0f)};
    }
    // Gives the values to SerializeState through a reading stream and returns its verdict: true if
    // the state was taken, false if it was dropped.
    bool Receive(net::ValueArray values) {
        net::StreamBuffer stream = net::StreamBuffer::ForReading(std::move(values));
        net::MessageInfo info;
        return replica->SerializeState(stream, info);
    }
    Vec3 Position() const { return replica->GetTransform().Position(); }
};

TEST_F(ReplicaFixture, GlidesWithinThreeMetresAndSnapsBeyond) {
    // 2.9 is just inside the three metre limit, so the replica must glide and not jump.
    ASSERT_TRUE(Receive(State({2.9f, 0, 0}, math::Euler(0, 90, 0))));
    replica->NetworkMove();
    // One step of 0.02 s at rate 10 covers a fifth of the way.
    EXPECT_NEAR(Position().x, 2.9f * 0.2f, 1e-4f);
    // Each call leaves four fifths of the remaining distance, so after 200 more almost nothing is
    // left.
    for (int i = 0; i < 200; ++i) {
        replica->NetworkMove();
    }
    EXPECT_NEAR(Position().x, 2.9f, 1e-3f);
    EXPECT_LT(math::Angle(replica->GetTransform().Rotation(), math::Euler(0, 90, 0)), 0.1f);

    // The replica now stands at about x = 2.9, so the new target is 3.2 m away along z. Beyond the
    // limit, position and rotation are both taken over in a single call.
    ASSERT_TRUE(Receive(State({2.9f, 0, 3.2f}, math::Euler(0, 180, 0))));
    replica->NetworkMove();
    EXPECT_LT(glm::length(Position() - Vec3{2.9f, 0, 3.2f}), 1e-5f);
    EXPECT_LT(math::Angle(replica->GetTransform().Rotation(), math::Euler(0, 180, 0)), 0.01f);
}

TEST_F(ReplicaFixture, StreamCarriesTheEightValuesAndNormalisesQuaternions) {
    net::StreamBuffer out = net::StreamBuffer::ForWriting();
    net::MessageInfo info;
    replica->GetTransform().SetPosition({4, 1, 2});
    replica->networkAimVerAngle = -3.0f;
    ASSERT_TRUE(replica->SerializeState(out, info));
    // Stops here if the count is wrong, as the lines below index into the values.
    ASSERT_EQ(out.Count(), 8u);
    EXPECT_EQ(*net::FromValue<Vec3>(out.Values()[0]), Vec3(4, 1, 2));
    EXPECT_EQ(*net::FromValue<float>(out.Values()[7]), -3.0f);

    net::ValueArray in = State({1, 2, 3});
    in[1] = net::ToValue(Quat(2.0f, 0.0f, 0.0f, 0.0f));  // twice the identity
    ASSERT_TRUE(Receive(in));
    EXPECT_EQ(*replica->correctPlayerPos, Vec3(1, 2, 3));
    EXPECT_NEAR(glm::length(glm::vec4(replica->correctPlayerRot->x, replica->correctPlayerRot->y,
                                      replica->correctPlayerRot->z, replica->correctPlayerRot->w)),
                1.0f, 1e-6f);
    EXPECT_EQ(replica->networkForwardAmount, 0.5f);
    EXPECT_EQ(replica->networkAimVerAngle, 7.0f);
}

TEST_F(ReplicaFixture, MalformedStatesChangeNothing) {
    // A good state comes first, so there are known values that a rejected message must leave
    // alone.
    ASSERT_TRUE(Receive(State({1, 2, 3})));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::size_t index;
        net::Value value;
        bool drop = false;  // remove the value instead
    };
    // Types must match exactly: an int of 1 is not accepted as true. A rotation of all zeros is
    // refused because it has no length to normalise by.
    const Case cases[] = {
        {"seven values", 7, net::Value(0.0f), true},
        {"position of the wrong type", 0, net::Value(1.0f)},
        {"NaN position", 0, net::Value(net::Vec3{nan, 0, 0})},
        {"infinite velocity", 4, net::Value(net::Vec3{0, inf, 0})},
        {"zero rotation", 1, net::Value(net::Quat{0, 0, 0, 0})},
        {"NaN head rotation", 5, net::Value(net::Quat{nan, 0, 0, 1})},
        {"NaN forward amount", 2, net::Value(nan)},
        {"int for the grounded flag", 3, net::Value(std::int32_t{1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Position and velocity differ from the accepted state, so a message applied only in part
        // before the bad value was found would show up below.
        net::ValueArray values = State({50, 60, 70});
        values[4] = net::ToValue(Vec3{9, 9, 9});
        if (c.drop) {
            values.erase(values.begin() + static_cast<std::ptrdiff_t>(c.index));
        } else {
            values[c.index] = c.value;
        }
        EXPECT_FALSE(Receive(values));
        EXPECT_EQ(*replica->correctPlayerPos, Vec3(1, 2, 3));
        EXPECT_EQ(replica->networkVelocity, Vec3(1, 0, 0));
        EXPECT_EQ(replica->networkAimVerAngle, 7.0f);
    }
}

}  // namespace
}  // namespace game

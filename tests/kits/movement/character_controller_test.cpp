// The base character controller: walk and run speeds, jump height, grounding, clamped input, turning.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/physics/physics_world.h"
#include "kits/movement/base_character_controller.h"
#include "tests/engine/core/test_world.h"

namespace kit::movement {
namespace {

using namespace engine;

// Drives a character through a stepped physics world and checks the motion that results. The
// fixture builds a fresh floor and character for each test and lets them settle, so a test begins
// from a standstill. The tests then set a speed, direction or jump on the controller, advance
// fixed steps, and read back position, velocity and grounding. A direction stays in force until it
// is replaced, so coming to rest takes a zero direction and more steps.
class CharacterTest : public ::testing::Test {
protected:
    World world{test::TestSettings()};
    BaseCharacterController* controller = nullptr;
    Object* character = nullptr;

    void SetUp() override {
        Object& ground = world.CreateObject("Ground");
        ground.GetTransform().SetPosition(Vec3{0, -0.5f, 0});
        // One unit thick and centred at y = -0.5, the box has its top at y = 0, the height the
        // standing test expects.
        ground.AddComponent<BoxCollider>().SetSize(Vec3{400, 1, 400});
        character = &world.CreateObject("Character");
        character->GetTransform().SetPosition(Vec3{0, 0.05f, 0});
        controller = &AddCharacter(*character);
        // The character starts 5 cm above the floor; twenty steps (0.4 s, at fifty a second) let
        // it land before a test reads anything.
        Steps(20);
    }
    void Steps(int n) {
        for (int i = 0; i < n; ++i) {
            world.Step(world.GetTime().FixedDeltaTime());
        }
    }
    float LateralSpeed() const {
        return glm::length(math::ProjectOnPlane(controller->Movement().Velocity(), math::Up));
    }
};

TEST_F(CharacterTest, StandsGroundedOnTheFloor) {
    EXPECT_TRUE(controller->Movement().IsGrounded());
    EXPECT_NEAR(character->GetTransform().Position().y, 0.0f, 0.03f);
    EXPECT_NEAR(glm::length(controller->Movement().Velocity()), 0.0f, 0.05f);
}

TEST_F(CharacterTest, WalksAndRunsAtTheTunedSpeeds) {
    struct Case {
        const char* name;
        float speed;
        Vec3 direction;
    };
    const Case cases[] = {{"walk", 2.5f, Vec3{0, 0, 1}},
                          {"run", 5.0f, Vec3{1, 0, 1}},
                          {"run full stick", 5.0f, Vec3{-3, 0, 4}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->SetSpeed(c.speed);
        controller->SetMoveDirection(c.direction);
        const Vec3 start = character->GetTransform().Position();
        Steps(50);  // one second
        // Directions longer than one add no speed: (1, 0, 1) has length 1.41 and (-3, 0, 4) has
        // length 5, yet both give 5 m/s.
        const float expectedSpeed = c.speed * std::min(1.0f, glm::length(c.direction));
        EXPECT_NEAR(LateralSpeed(), expectedSpeed, 0.05f);
        const float travelled = glm::length(character->GetTransform().Position() - start);
        // Straight-line distance, so a curved path would also fall short. The lower bound leaves
        // room for speeding up from rest: a walk must cover between 2.125 and 2.525 m.
        EXPECT_GT(travelled, expectedSpeed * 0.85f);
        EXPECT_LT(travelled, expectedSpeed * 1.01f);
        EXPECT_TRUE(controller->Movement().IsGrounded());
        EXPECT_NEAR(controller->Movement().ForwardSpeed(), expectedSpeed,
                    0.1f);  // it turned to face the motion
        // The cases share one character, so each has to end at rest or the next would start with
        // leftover speed.
        controller->SetMoveDirection(Vec3{0});
        Steps(50);
        EXPECT_NEAR(LateralSpeed(), 0.0f, 0.01f);
    }
}

TEST_F(CharacterTest, JumpsAboutOneMetreAndLands) {
    const float y0 = character->GetTransform().Position().y;
    controller->SetJump(true);
    Steps(1);
    controller->SetJump(false);
    float peak = y0;
    bool leftGround = false;
    for (int i = 0; i < 100; ++i) {
        Steps(1);
        peak = std::max(peak, character->GetTransform().Position().y);
        // Latched, because the character is back on the ground by the end of the two seconds.
        leftGround = leftGround || !controller->Movement().IsGrounded();
    }
    EXPECT_TRUE(leftGround);
    EXPECT_NEAR(peak - y0, 1.0f, 0.1f);
    EXPECT_TRUE(controller->Movement().IsGrounded());
    EXPECT_NEAR(character->GetTransform().Position().y, y0, 0.03f);
}

TEST_F(CharacterTest, RunningJumpKeepsItsSpeedInTheAir) {
    controller->SetMoveDirection(Vec3{0, 0, 1});
    Steps(25);
    controller->SetJump(true);
    // Jump stays held for these 0.2 s, short enough that the character is still airborne when
    // checked.
    Steps(10);
    EXPECT_FALSE(controller->Movement().IsGrounded());
    EXPECT_NEAR(LateralSpeed(), 5.0f, 0.1f);
}

TEST_F(CharacterTest, MoveDirectionIsClampedToLengthOne) {
    controller->SetMoveDirection(Vec3{3, 0, 4});
    EXPECT_NEAR(glm::length(controller->MoveDirection()), 1.0f, 1e-5f);
    // Length 0.5 must survive: the input is clamped, not normalised, so a half-pushed stick stays
    // at half.
    controller->SetMoveDirection(Vec3{0.3f, 0, 0.4f});
    EXPECT_NEAR(glm::length(controller->MoveDirection()), 0.5f, 1e-5f);
}

TEST_F(CharacterTest, TurnsOnlyAboutTheVerticalAxis) {
    // A steeply rising target: if its y reached the rotation, the character would tip and both the
    // forward and up checks would fail.
    controller->RotateTowards(Vec3{1, 5, 0});
    Steps(30);
    controller->SetMoveDirection(Vec3{1, 0, 0});
    Steps(30);
    const Vec3 forward = character->GetTransform().Forward();
    EXPECT_NEAR(forward.y, 0.0f, 1e-4f);
    EXPECT_NEAR(forward.x, 1.0f, 1e-3f);
    EXPECT_NEAR(character->GetTransform().Up().y, 1.0f, 1e-4f);
}

TEST_F(CharacterTest, WallStopsTheCharacter) {
    Object& wall = world.CreateObject("Wall");
    wall.GetTransform().SetPosition(Vec3{0, 1, 3});
    wall.AddComponent<BoxCollider>().SetSize(Vec3{10, 2, 1});
    controller->SetMoveDirection(Vec3{0, 0, 1});
    // Three seconds at 5 m/s would cover about 15 m unhindered. The wall's near face is at z = 3 -
    // 0.5 = 2.5, so the centre must stop at least 0.29 short of it.
    Steps(150);
    EXPECT_LT(character->GetTransform().Position().z, 2.5f - 0.29f);
    EXPECT_GT(character->GetTransform().Position().z, 2.0f);
}

}  // namespace
}  // namespace kit::movement

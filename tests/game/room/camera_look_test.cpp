// Turning the room's camera the way a player does: pointer input fed as the window's device layer feeds it
// (mouse buttons and moves, touch fingers), through the UI's dispatch and the on-screen controls, to the rig.
#include <gtest/gtest.h>

#include <functional>

#include "engine/input/input.h"
#include "engine/ui/ui_system.h"
#include "game/character/scene_camera.h"
#include "game/room/player_manager.h"
#include "tests/game/room/room_world.h"

namespace game {
namespace {

using engine::Vec2;
using engine::Vec3;
namespace math = engine::math;

// Feeds mouse and touch input into a room world and reads the camera rig's yaw and pitch before
// and after. A Pointer bundles how one device presses, moves and releases, so the same drag can be
// played with each of them. The fixture's Drag feeds the press, one move a frame and the release,
// stepping the world in between so that each event is handled in its own frame. The rig keeps its
// angles from one drag to the next, so relative checks need a fresh reading before each drag.
struct Pointer {
    const char* name;
    // Presses at a point, moves by a step a frame, releases.
    std::function<void(engine::Input&, Vec2)> press;
    std::function<void(engine::Input&, Vec2)> move;
    std::function<void(engine::Input&, Vec2)> release;
};

// The pointer is moved to the spot before the button goes down, so the jump from its former place
// is not part of the drag.
const Pointer LeftMouse{"left mouse button",
                        [](engine::Input& in, Vec2 p) {
                            in.FeedMouseMove(p);
                            in.FeedMouseButton(0, true, p);
                        },
                        [](engine::Input& in, Vec2 p) { in.FeedMouseMove(p); },
                        [](engine::Input& in, Vec2 p) { in.FeedMouseButton(0, false, p); }};
const Pointer RightMouse{"right mouse button",
                         [](engine::Input& in, Vec2 p) {
                             in.FeedMouseMove(p);
                             in.FeedMouseButton(1, true, p);
                         },
                         [](engine::Input& in, Vec2 p) { in.FeedMouseMove(p); },
                         [](engine::Input& in, Vec2 p) { in.FeedMouseButton(1, false, p); }};
// The same finger id in all three phases makes them one touch.
const Pointer Finger{"finger",
                     [](engine::Input& in, Vec2 p) { in.FeedTouch(7, engine::TouchPhase::Began, p); },
                     [](engine::Input& in, Vec2 p) { in.FeedTouch(7, engine::TouchPhase::Moved, p); },
                     [](engine::Input& in, Vec2 p) { in.FeedTouch(7, engine::TouchPhase::Ended, p); }};

class CameraLook : public ::testing::Test {
protected:
    // Members are initialised in the order they are declared, so the world must stay above the rig
    // that is looked up in it.
    std::unique_ptr<engine::World> world = test::MakeRoomWorld("look");
    SceneCamera* rig = world->FindObjectOfType<SceneCamera>();

    // A fatal failure here keeps the test body from running, so the tests can use the rig and the
    // player without checking them.
    void SetUp() override {
        ASSERT_NE(rig, nullptr);
        ASSERT_NE(test::EngineOf(*world).Player(), nullptr);
    }

    // Drags by step * frames pixels in all and releases where the last move ended. The press gets
    // a frame of its own before the first move.
    void Drag(const Pointer& p, Vec2 from, Vec2 step, int frames) {
        engine::Input& input = engine::GetInput(*world);
        p.press(input, from);
        world->Step(test::Frame);
        Vec2 at = from;
        for (int i = 0; i < frames; ++i) {
            at += step;
            p.move(input, at);
            world->Step(test::Frame);
        }
        p.release(input, at);
        // Gives the release time to pass through the input and the rig before a test reads the
        // angles.
        world->StepFrames(2, test::Frame);
    }
    float Yaw() const { return rig->GetTransform().EulerAngles().y; }
    // Folds the angle into a signed one, so that looking up reads as negative: 352 degrees become
    // -8.
    float Pitch() const { return math::DeltaAngle(0.0f, rig->GetTransform().EulerAngles().x); }
};

TEST_F(CameraLook, EveryPointerDragTurnsTheRigAndStopsWithTheRelease) {
    struct Case {
        const Pointer* pointer;
        Vec2 from;
        const char* where;
    };
    // Right of the chat line and below the buttons: nothing but the camera's drag area lies there.
    const Case cases[] = {
        {&LeftMouse, {900.0f, 420.0f}, "right half"},  {&LeftMouse, {420.0f, 330.0f}, "left half"},
        {&RightMouse, {900.0f, 420.0f}, "right half"}, {&RightMouse, {420.0f, 330.0f}, "left half"},
        {&Finger, {900.0f, 420.0f}, "right half"},     {&Finger, {420.0f, 330.0f}, "left half"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.pointer->name) + ", " + c.where);
        // Read anew for each case because the turns add up: the six drags together add about 48
        // degrees of pitch, which must not run into the 80 degree limit.
        const float yaw = Yaw();
        const float pitch = Pitch();
        Drag(*c.pointer, c.from, Vec2{10.0f, 4.0f}, 20);
        // 200 pixels right and 80 down: the view turns right and looks down (positive pitch).
        EXPECT_NEAR(math::DeltaAngle(yaw, Yaw()), 20.0f, 2.0f);
        // Both axes turn a tenth of a degree per pixel: 200 pixels give 20 degrees of yaw and 80
        // give 8 of pitch.
        EXPECT_NEAR(Pitch() - pitch, 8.0f, 1.0f);
        EXPECT_FALSE(rig->isTouched);
        const float after = Yaw();
        world->StepFrames(10, test::Frame);
        EXPECT_FLOAT_EQ(Yaw(), after) << "the view keeps turning after the release";
    }
}

TEST_F(CameraLook, PitchStaysWithinTheOnFootLimitsHoweverFarTheDrag) {
    // Each drag is 500 pixels, or 50 degrees. Two of them ask for 100 and stop at 80; the three
    // upward ones below ask for 150, more than the 140 between 80 and -60.
    for (int i = 0; i < 2; ++i) {
        Drag(LeftMouse, {900.0f, 150.0f}, Vec2{0.0f, 25.0f}, 20);
    }
    EXPECT_NEAR(Pitch(), 80.0f, 0.01f);
    for (int i = 0; i < 3; ++i) {
        Drag(LeftMouse, {900.0f, 650.0f}, Vec2{0.0f, -25.0f}, 20);
    }
    EXPECT_NEAR(Pitch(), -60.0f, 0.01f);
}

TEST_F(CameraLook, APressOnAButtonDoesNotTurnTheView) {
    engine::Object* jump = world->FindByPath("Controls/Jump");
    ASSERT_NE(jump, nullptr);
    const Vec2 centre = jump->GetComponent<engine::ui::RectTransform>()->ScreenRect().Center();
    const float yaw = Yaw();
    // These 150 pixels would turn the view by 15 degrees if the press reached the camera's drag
    // area, even once the pointer has left the button.
    Drag(LeftMouse, centre, Vec2{-10.0f, 0.0f}, 15);
    EXPECT_FLOAT_EQ(Yaw(), yaw);
}

TEST_F(CameraLook, WalkingForwardFollowsTheTurnedView) {
    const float yaw = Yaw();
    Drag(LeftMouse, {400.0f, 330.0f}, Vec2{30.0f, 0.0f}, 25);  // 750 pixels: 75 degrees to the right
    ASSERT_NEAR(math::DeltaAngle(yaw, Yaw()), 75.0f, 2.0f);
    engine::Object& character = test::EngineOf(*world).Player()->GetObject();
    const Vec3 start = character.GetTransform().Position();
    engine::Input& input = engine::GetInput(*world);
    input.FeedKey(engine::Key::W, true);
    world->StepFrames(40, test::Frame);
    input.FeedKey(engine::Key::W, false);
    Vec3 moved = character.GetTransform().Position() - start;
    // Only the direction over the ground counts, so slopes and falling are left out.
    moved.y = 0.0f;
    // Without a real distance covered, the direction compared below would mean nothing.
    ASSERT_GT(glm::length(moved), 0.5f);
    Vec3 forward = rig->GetTransform().Forward();
    forward.y = 0.0f;
    // A dot product of 0.95 allows about 18 degrees between the two directions. Walking along the
    // view from before the drag would be 75 degrees off and give only about 0.26.
    EXPECT_GT(glm::dot(math::Normalized(moved), math::Normalized(forward)), 0.95f);
}

}  // namespace
}  // namespace game

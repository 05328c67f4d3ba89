// input_play.cpp -- the real game under real X input: a mouse drag and a touch drag turn the camera within
// its pitch limits, the keys walk the character but not while the chat line has the keyboard, and on a desk
// the touch joystick and buttons step aside until the first touch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/play/play_harness.h"

namespace {

float Distance(const play::Pose& a, const play::Pose& b) {
    return std::hypot(b.x - a.x, b.z - a.z);
}

// Signed in and standing in a room of its own.
bool InRoom(play::Game& game, const std::string& room) {
    return play::SignIn(game) && play::CreateRoom(game, room);
}

// Open sky and ground well away from every widget: only the camera's drag area lies there.
constexpr int LookX = 760;
constexpr int LookY = 420;

// Yaw follows a sideways drag, pitch a vertical one and stops at its limits, and the picture turns with it.
void ExpectDragsTurnTheCamera(play::Game& game, int turnButton, int pitchButton) {
    const play::Pose start = game.CameraPose();
    const play::Image before = game.Shot("before-turn");
    game.Drag(LookX, LookY, LookX + 300, LookY, turnButton);
    play::Sleep(0.3);
    const play::Pose turned = game.CameraPose();
    // 300 pixels at a tenth of a degree each.
    EXPECT_NEAR(play::Turn(start.yaw, turned.yaw), 30.0f, 6.0f);
    EXPECT_NEAR(play::Pitch(turned), play::Pitch(start), 1.0f);
    const play::Image after = game.Shot("after-turn");
    // Sky and grass look alike from most ways; a still camera changes under a hundredth of the picture.
    EXPECT_GT(after.ChangedFraction(before), 0.06) << "the picture did not turn with the camera";

    game.Drag(LookX, 200, LookX, 400, pitchButton);
    play::Sleep(0.3);
    const play::Pose down = game.CameraPose();
    EXPECT_NEAR(play::Pitch(down) - play::Pitch(turned), 20.0f, 4.0f);
    EXPECT_NEAR(play::Turn(turned.yaw, down.yaw), 0.0f, 1.0f);
    // Far past both limits: down stops at 80 degrees, up at 60.
    for (int i = 0; i < 2; ++i) {
        game.Drag(LookX, 80, LookX, 680, pitchButton);
    }
    play::Sleep(0.3);
    EXPECT_NEAR(play::Pitch(game.CameraPose()), 80.0f, 0.5f);
    game.Shot("looking-down");
    for (int i = 0; i < 3; ++i) {
        game.Drag(LookX, 680, LookX, 80, pitchButton);
    }
    play::Sleep(0.3);
    EXPECT_NEAR(play::Pitch(game.CameraPose()), -60.0f, 0.5f);
    game.Shot("looking-up");
}

TEST(Input, AMouseDragWithEitherButtonTurnsTheCameraWithinItsLimits) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(InRoom(alice, "Looking around"));
    ExpectDragsTurnTheCamera(alice, 1, 3);
    // The right button turns sideways too.
    const play::Pose start = alice.CameraPose();
    alice.Drag(LookX, LookY, LookX - 200, LookY, 3);
    play::Sleep(0.3);
    EXPECT_NEAR(play::Turn(start.yaw, alice.CameraPose().yaw), -20.0f, 5.0f);
}

TEST(Input, ATouchDragTurnsTheCameraWithinItsLimits) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice", {}, play::Pointer::Touch);
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(InRoom(alice, "Touch and look"));
    ExpectDragsTurnTheCamera(alice, 1, 1);
    // With the mouse standing in for a finger its right button is no finger: nothing turns.
    const play::Pose start = alice.CameraPose();
    alice.Drag(LookX, LookY, LookX - 200, LookY, 3);
    play::Sleep(0.3);
    EXPECT_NEAR(play::Turn(start.yaw, alice.CameraPose().yaw), 0.0f, 0.5f);
}

// On a desk the joystick and the hold buttons are not drawn; the first touch brings them back.
TEST(Input, TheTouchControlsHideForTheKeyboardAndComeBackOnTheFirstTouch) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice", {}, play::Pointer::Touch);
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(InRoom(alice, "Touch controls"));
    const play::Rect stick = alice.RectOf("Controls/Joystick");
    const play::Rect jump = alice.RectOf("Controls/Jump");
    const play::Image shown = alice.Shot("touch-controls");
    alice.Tap("x");  // no game key: only says a keyboard is in use
    play::Sleep(0.3);
    const play::Image hidden = alice.Shot("keyboard");
    EXPECT_GT(hidden.ChangedFraction(shown, stick, 8), 0.3) << "the joystick still shows";
    EXPECT_GT(hidden.ChangedFraction(shown, jump, 8), 0.3) << "the jump button still shows";
    // A tap on the sky: a touch, turning nothing.
    alice.Click(LookX, 200);
    play::Sleep(0.3);
    const play::Image back = alice.Shot("touched-again");
    EXPECT_LT(back.ChangedFraction(shown, stick, 8), 0.05) << "the joystick did not come back";
    EXPECT_LT(back.ChangedFraction(shown, jump, 8), 0.05) << "the jump button did not come back";
}

TEST(Input, TheKeysWalkTheCharacterButNotWhileTheChatLineHasTheKeyboard) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(InRoom(alice, "Walking"));
    const play::Image standing = alice.Shot("standing");
    // Mid-stride the legs and the ground under them differ from the standing picture.
    alice.KeyDown("w");
    play::Sleep(0.5);
    const play::Image walking = alice.Shot("walking");
    alice.KeyUp("w");
    play::Sleep(0.5);
    EXPECT_GT(walking.ChangedFraction(standing, play::Rect{500, 260, 280, 460}), 0.05);
    for (const char* key : {"w", "a", "s", "d", "Up", "Left", "Down", "Right"}) {
        SCOPED_TRACE(key);
        const play::Pose start = alice.PoseOf("@Player");
        alice.KeyDown(key);
        play::Sleep(0.4);
        const play::Pose mid = alice.PoseOf("@Player");
        play::Sleep(0.4);
        alice.KeyUp(key);
        const play::Pose end = alice.PoseOf("@Player");
        // Walking, not jumping there: halfway at the half, and at most running pace.
        EXPECT_GT(Distance(start, mid), 0.3f);
        EXPECT_GT(Distance(start, end), Distance(start, mid) + 0.3f);
        EXPECT_LT(Distance(start, end), 8.0f);
        play::Sleep(0.4);
    }

    alice.ClickOn("RoomCanvas/Chat/ChatInput");
    const play::Pose before = alice.PoseOf("@Player");
    alice.TypeText("wasd");
    EXPECT_TRUE(alice.Must("expect-text RoomCanvas/Chat/ChatInput wasd"));
    // Held keys repeat into the line; none of them moves or jumps.
    for (const char* key : {"w", "Up", "space", "shift"}) {
        alice.HoldKey(key, 0.5);
    }
    play::Sleep(0.3);
    const play::Pose after = alice.PoseOf("@Player");
    EXPECT_LT(Distance(before, after), 0.05f) << "typing walked the character";
    EXPECT_LT(std::fabs(after.y - before.y), 0.05f) << "typing a space jumped";
    alice.Shot("typing");
    // Enter sends the line and gives the keys back: W walks again.
    alice.Tap("Return");
    play::Sleep(0.3);
    alice.HoldKey("w", 0.6);
    play::Sleep(0.2);
    EXPECT_GT(Distance(after, alice.PoseOf("@Player")), 0.3f) << "the keys did not come back after Enter";
}

}  // namespace

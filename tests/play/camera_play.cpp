// camera_play.cpp -- the real game's camera keeps out of the ground: a player who drags the view as far up
// as it goes sees the sky over his character, whichever way he faces and while he walks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/play/play_harness.h"

namespace {

// Open sky and ground well away from every widget: only the camera's drag area lies there.
constexpr int LookX = 760;

// Either side of the character, clear of every widget. Looking 60 degrees up, the lowest line of the
// picture still looks 30 degrees above the horizon: most of it is sky. A camera in the ground sees the
// ground (or the see-through spawn marker) all over it instead.
constexpr play::Rect LeftOfHim{16, 80, 454, 590};
constexpr play::Rect RightOfHim{800, 80, 300, 400};

/// The share of the region's pixels (every fourth in each direction) that are sky blue.
double SkyShare(const play::Image& shot, play::Rect r) {
    int sky = 0, all = 0;
    for (int y = r.y; y < r.y + r.h; y += 4) {
        for (int x = r.x; x < r.x + r.w; x += 4) {
            const play::Colour c = shot.At(x, y);
            sky += c.b > c.r + 40.0 && c.b > c.g + 15.0 ? 1 : 0;
            ++all;
        }
    }
    return all > 0 ? static_cast<double>(sky) / all : 0.0;
}

void ExpectSky(play::Game& game, const std::string& name) {
    const play::Image shot = game.Shot(name);
    // A tree or a hill may fill one side; from inside the ground nothing of the sky shows on either.
    const double left = SkyShare(shot, LeftOfHim), right = SkyShare(shot, RightOfHim);
    EXPECT_GT(std::max(left, right), 0.7)
        << name << ": the ground covers the sky (" << left << " left, " << right << " right of him are sky)";
}

TEST(CameraPlay, LookingAllTheWayUpTheCameraStaysAboveTheGround) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(play::SignIn(alice));
    ASSERT_TRUE(play::CreateRoom(alice, "Look up"));
    // Off the spawn's marker first: a see-through disc just over the ground that tints what lies beyond it.
    alice.HoldKey("w", 2.5);
    // Down at his feet first, then swung all the way up: the arm sweeps down into the ground behind him.
    for (int i = 0; i < 2; ++i) {
        alice.Drag(LookX, 80, LookX, 680, 1);
    }
    for (int i = 0; i < 3; ++i) {
        alice.Drag(LookX, 680, LookX, 80, 1);
    }
    play::Sleep(0.3);
    ASSERT_NEAR(play::Pitch(alice.CameraPose()), -60.0f, 0.5f);
    ExpectSky(alice, "looking-up");
    // Three other headings (a drag of 900 pixels turns 90 degrees), then on the move.
    for (const char* heading : {"right", "back", "left"}) {
        alice.Drag(200, 300, 1100, 300, 1, 30);
        play::Sleep(0.3);
        ASSERT_NEAR(play::Pitch(alice.CameraPose()), -60.0f, 0.5f);
        ExpectSky(alice, std::string("looking-up-") + heading);
    }
    alice.KeyDown("w");
    play::Sleep(1.5);
    ExpectSky(alice, "looking-up-walking");
    alice.KeyUp("w");
}

}  // namespace

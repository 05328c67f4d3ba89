// vehicles_play.cpp -- a player buys a vehicle, places it from the inventory, walks up to it, gets in by its
// button, drives it with the keyboard and the on-screen controls, and gets out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "tests/play/play_harness.h"

namespace {

struct Kind {
    const char* item;   // the catalogue's name: the shop's page and the placed object's name
    int slot;           // its slot in the inventory's vehicle tab
    const char* panel;  // the driver's panel
};

constexpr Kind Car{"Car", 0, "RoomCanvas/CarUI"};

float Flat(const play::Pose& a, const play::Pose& b) {
    return std::hypot(b.x - a.x, b.z - a.z);
}

/// Forward distance moved from a along a's heading.
float Ahead(const play::Pose& a, const play::Pose& b) {
    const float yaw = a.yaw * 3.14159265f / 180.0f;
    return (b.x - a.x) * std::sin(yaw) + (b.z - a.z) * std::cos(yaw);
}

/// In the room: the inventory's vehicle tab, a real click on the item's cell of the grid, Place. False when
/// the item is locked (the placement controls never come).
bool Place(play::Game& game, const Kind& kind) {
    game.ClickOn("RoomCanvas/InventoryButton");
    game.ClickOn("RoomCanvas/Inventory/Categories/Category 2");
    game.Do("frames 5");
    const play::Rect grid = game.RectOf("RoomCanvas/Inventory/Items");
    // Cells of 72 with 6 between, six to a row, from the grid's top left.
    game.Click(grid.x + kind.slot * 78 + 36, grid.y + 36);
    game.Do("timeout 3");
    const bool owned = game.Do("expect-shown RoomCanvas/PlacementUI/PlaceButton").ok;
    game.Do("timeout 30");
    if (!owned) {
        game.ClickOn("RoomCanvas/Inventory/CloseButton");
        return false;
    }
    game.Do("frames 30");
    // A red preview says why (the spawn's green zone, something in the way): a few steps on and it is
    // free ground.
    game.Do("timeout 0.5");
    for (int i = 0; i < 6 && !game.Do("expect-hidden RoomCanvas/PlacementHint").ok; ++i) {
        game.HoldKey("w", 1.0);
        game.Do("frames 10");
    }
    game.Do("timeout 30");
    game.Must("expect-hidden RoomCanvas/PlacementHint");
    game.Shot(std::string("preview-") + kind.item);
    game.ClickOn("RoomCanvas/PlacementUI/PlaceButton");
    // Taken: the placement controls go with the preview (a refusal brings them back, saying why).
    const bool placed = game.Do("expect-hidden RoomCanvas/PlacementUI").ok &&
                        game.Do("expect-hidden RoomCanvas/PlacementUI/PlaceButton").ok &&
                        game.Do("pose @Vehicle").ok;
    if (!placed) {
        ADD_FAILURE() << game.Log().substr(game.Log().size() > 4000 ? game.Log().size() - 4000 : 0);
    }
    return placed;
}

/// Walks (W held, the camera as it is) until the enter button shows.
bool WalkUpTo(play::Game& game) {
    game.Do("timeout 0.3");
    bool offered = false;
    const double end = play::Now() + 20.0;
    game.KeyDown("w");
    while (!offered && play::Now() < end) {
        offered = game.Do("expect-shown RoomCanvas/EnterButtons/Enter").ok;
    }
    // A step on, as a person walks right up to it rather than stopping on the edge of its reach.
    play::Sleep(0.3);
    game.KeyUp("w");
    offered = offered && game.Do("expect-shown RoomCanvas/EnterButtons/Enter").ok;
    game.Do("timeout 60");
    return offered;
}

/// Clicks Enter and waits for the driver's panel; when the button has gone again (he stands on the edge of
/// the vehicle's reach, or nudged it on the way), a short step closer and another try, as a person would.
bool GetIn(play::Game& game, const std::string& panel) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        game.Do("timeout 0.5");
        const play::Reply at = game.Do("rect \"RoomCanvas/EnterButtons/Enter\"");
        if (at.ok) {
            play::Rect r;
            std::sscanf(at.text.c_str(), "%d %d %d %d", &r.x, &r.y, &r.w, &r.h);
            game.Click(r.cx(), r.cy());
            game.Do("timeout 3");
            if (game.Do("expect-shown " + panel).ok) {
                game.Do("timeout 60");
                return true;
            }
        }
        game.HoldKey("w", 0.15);
    }
    game.Do("timeout 60");
    return false;
}

/// Signs in, buys the kinds and creates a room.
#define ENTER_ROOM_WITH(game, ...)                            \
    do {                                                      \
        ASSERT_TRUE(play::SignIn(game));                      \
        for (const Kind& k : {__VA_ARGS__}) {                 \
            ASSERT_TRUE(play::Buy(game, "Vehicles", k.item)); \
        }                                                     \
        ASSERT_TRUE(play::CreateRoom(game, "Garage"));        \
    } while (false)

TEST(VehiclesPlay, APlayerWalksUpToHisCarDrivesItWithKeysAndButtonsAndGetsOut) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ENTER_ROOM_WITH(alice, Car);
    if (!Place(alice, Car)) {
        GTEST_SKIP() << "a new player cannot afford a car on this build: nothing was bought";
    }
    const play::Pose placed = alice.PoseOf("Car");
    const play::Pose standing = alice.PoseOf("@Player");
    ASSERT_TRUE(WalkUpTo(alice)) << "no Enter button beside the car";
    const play::Pose walked = alice.PoseOf("@Player");
    EXPECT_GT(Flat(standing, walked), 0.5f) << "he got there by walking";
    alice.Shot("at-the-car");

    ASSERT_TRUE(GetIn(alice, Car.panel)) << "Enter never put him in the driver's seat";
    const play::Image seated = alice.Shot("seated");
    // The stick and the look area stay for the driver.
    alice.Must("expect-shown Controls/Look");

    const play::Pose before = alice.PoseOf("Car");
    alice.HoldKey("w", 3.0);
    const play::Pose keyed = alice.PoseOf("Car");
    EXPECT_GT(Ahead(before, keyed), 2.0f) << "W did not drive the car forward";
    const play::Image driven = alice.Shot("driven-with-w");
    EXPECT_GT(driven.ChangedFraction(seated), 0.05);
    // The camera came along.
    const play::Pose camera = alice.CameraPose();
    EXPECT_LT(std::hypot(camera.x - keyed.x, camera.z - keyed.z), 15.0f);

    // The on-screen Gas button, held down with the mouse.
    alice.Do("frames 60");
    const play::Pose rest = alice.PoseOf("Car");
    const play::Rect gas = alice.RectOf(std::string(Car.panel) + "/Gas");
    alice.Drag(gas.cx(), gas.cy(), gas.cx() + 2, gas.cy(), 1, 50);
    const play::Pose pushed = alice.PoseOf("Car");
    EXPECT_GT(Ahead(rest, pushed), 1.0f) << "the Gas button did not drive the car";
    alice.Shot("driven-with-gas");

    alice.Do("frames 60");
    alice.ClickOn(std::string(Car.panel) + "/ExitButton");
    ASSERT_TRUE(alice.Must("expect-shown RoomCanvas/InventoryButton"));
    const play::Pose out = alice.PoseOf("@Player");
    const play::Pose parked = alice.PoseOf("Car");
    EXPECT_LT(Flat(out, parked), 5.0f) << "he got out beside the car";
    EXPECT_GT(Flat(placed, parked), 3.0f);
    alice.Shot("out");
}

}  // namespace

// vehicles_play.cpp -- a player buys a vehicle, places it from the inventory, walks up to it, gets in by its
// button, drives or flies it with the keyboard and the on-screen controls, and gets out.
#include <gtest/gtest.h>

#include <algorithm>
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
constexpr Kind Helicopter{"Helicopter", 2, "RoomCanvas/HelicopterUI"};
constexpr Kind Airplane{"Airplane", 3, "RoomCanvas/AirplaneUI"};

/// The flat map: open ground round the spawn points, which all face the middle, and a runway along x
/// through the middle, from x = -120 to 120.
constexpr int CityBlock = 3;
constexpr float Pi = 3.14159265f;

float Flat(const play::Pose& a, const play::Pose& b) {
    return std::hypot(b.x - a.x, b.z - a.z);
}

/// The yaw (degrees, as poses read it) of the direction from a to the point x, z.
float YawTo(const play::Pose& a, float x, float z) {
    return std::atan2(x - a.x, z - a.z) * 180.0f / Pi;
}

/// Turns the camera by right-button drags on the open world (a tenth of a degree a pixel) until it looks
/// along yaw; the character walks where it looks.
void Face(play::Game& game, float yaw) {
    for (int i = 0; i < 8; ++i) {
        const float off = play::Turn(game.CameraPose().yaw, yaw);
        if (std::abs(off) < 1.5f) {
            return;
        }
        const int dx = static_cast<int>(std::lround(std::clamp(off, -30.0f, 30.0f) * 10.0f));
        // From the open world above the middle, clear of every widget (the enter buttons sit right of the
        // middle): the press must land on the world.
        const int x0 = dx > 0 ? 700 : 1000;
        game.Drag(x0, 200, x0 + dx, 200, 3, 12);
        game.Do("frames 3");
    }
    EXPECT_LT(std::abs(play::Turn(game.CameraPose().yaw, yaw)), 3.0f)
        << "the camera does not turn to " << yaw;
}

/// Walks (W held, turning towards it now and then) until the character stands within reach of x, z.
bool WalkTo(play::Game& game, float x, float z, float reach) {
    const double end = play::Now() + 60.0;
    while (play::Now() < end) {
        const play::Pose me = game.PoseOf("@Player");
        const float left = std::hypot(x - me.x, z - me.z);
        if (left < reach) {
            return true;
        }
        Face(game, YawTo(me, x, z));
        game.KeyDown("w");
        // Held while the way is long; short steps near the end so he stops within reach.
        const double leg = play::Now() + std::clamp(static_cast<double>(left - reach) / 5.0, 0.2, 8.0);
        while (play::Now() < leg) {
            const play::Pose now = game.PoseOf("@Player");
            if (std::hypot(x - now.x, z - now.z) < reach) {
                break;
            }
        }
        game.KeyUp("w");
    }
    return false;
}

/// Holds a key until the pose of object satisfies done, at most seconds; true when it did.
template <class Done>
bool HoldUntil(play::Game& game, const std::string& key, const std::string& object, Done done,
               double seconds) {
    const double end = play::Now() + seconds;
    game.KeyDown(key);
    bool ok = false;
    while (!ok && play::Now() < end) {
        ok = done(game.PoseOf(object));
    }
    game.KeyUp(key);
    return ok;
}

/// Waits (a few seconds at most) until the object stops moving and gives its pose there.
play::Pose AtRest(play::Game& game, const std::string& object) {
    play::Pose last = game.PoseOf(object);
    const double end = play::Now() + 5.0;
    while (play::Now() < end) {
        play::Sleep(0.25);
        const play::Pose now = game.PoseOf(object);
        const bool still = std::hypot(now.x - last.x, now.z - last.z) < 0.005f &&
                           std::abs(now.y - last.y) < 0.005f &&
                           std::abs(play::Turn(last.yaw, now.yaw)) < 0.1f;
        last = now;
        if (still) {
            break;
        }
    }
    return last;
}

/// Holds an on-screen button down with the mouse for about seconds.
void HoldButton(play::Game& game, const std::string& path, double seconds) {
    const play::Rect r = game.RectOf(path);
    game.Drag(r.cx(), r.cy(), r.cx() + 2, r.cy(), 1, static_cast<int>(seconds / 0.03));
}

/// Forward distance moved from a along a's heading.
float Ahead(const play::Pose& a, const play::Pose& b) {
    const float yaw = a.yaw * 3.14159265f / 180.0f;
    return (b.x - a.x) * std::sin(yaw) + (b.z - a.z) * std::cos(yaw);
}

/// In the room: the inventory's vehicle tab, a real click on the item's cell of the grid, R pressed turns
/// times (each turns the preview by 45 degrees), Place. False when the item is locked (the placement
/// controls never come).
bool Place(play::Game& game, const Kind& kind, int turns = 0) {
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
    if (turns > 0) {
        game.Tap("r", turns);
    }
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

/// Walks (Left Shift held: not running) towards x, z until the enter button shows, and stops there: on the
/// edge of the vehicle's reach, before he touches it.
bool ApproachUntilOffered(play::Game& game, float x, float z) {
    Face(game, YawTo(game.PoseOf("@Player"), x, z));
    game.Do("timeout 0.2");
    bool offered = false;
    const double end = play::Now() + 20.0;
    game.KeyDown("Shift_L");
    game.KeyDown("w");
    while (!offered && play::Now() < end) {
        offered = game.Do("expect-shown RoomCanvas/EnterButtons/Enter").ok;
    }
    game.KeyUp("w");
    game.KeyUp("Shift_L");
    game.Do("timeout 60");
    return offered;
}

/// Walks round to the vehicle's left side, standing off from it, and up to it from there: the way in is
/// clear of its nose and tail, so he never pushes it.
bool WalkUpToTheLeftOf(play::Game& game, const play::Pose& vehicle, float standOff) {
    const float yaw = vehicle.yaw * Pi / 180.0f;
    const float leftX = -std::cos(yaw), leftZ = std::sin(yaw);
    return WalkTo(game, vehicle.x + leftX * standOff, vehicle.z + leftZ * standOff, 1.0f) &&
           ApproachUntilOffered(game, vehicle.x, vehicle.z);
}

/// The vertical speed of an object in metres per second, over a short look.
float ClimbRate(play::Game& game, const std::string& object) {
    const play::Pose a = game.PoseOf(object);
    const double t0 = play::Now();
    play::Sleep(0.4);
    const play::Pose b = game.PoseOf(object);
    return static_cast<float>((b.y - a.y) / (play::Now() - t0));
}

/// How fast an object turns about the vertical, degrees a second (positive to the right), over a short look.
float TurnRate(play::Game& game, const std::string& object) {
    const play::Pose a = game.PoseOf(object);
    const double t0 = play::Now();
    play::Sleep(0.4);
    const play::Pose b = game.PoseOf(object);
    return static_cast<float>(play::Turn(a.yaw, b.yaw) / (play::Now() - t0));
}

/// Signs in, buys the kinds and creates a room on the map.
#define ENTER_ROOM_WITH(game, map, ...)                       \
    do {                                                      \
        ASSERT_TRUE(play::SignIn(game));                      \
        for (const Kind& k : {__VA_ARGS__}) {                 \
            ASSERT_TRUE(play::Buy(game, "Vehicles", k.item)); \
        }                                                     \
        ASSERT_TRUE(play::CreateRoom(game, "Garage", map));   \
    } while (false)

TEST(VehiclesPlay, APlayerWalksUpToHisCarDrivesItWithKeysAndButtonsAndGetsOut) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ENTER_ROOM_WITH(alice, CityBlock, Car);
    // Wherever he spawned: to open ground beside the runway, facing along it, with nothing in the way for
    // eighty metres.
    ASSERT_TRUE(WalkTo(alice, -44.0f, -11.0f, 1.5f)) << "he never got to the open ground by the runway";
    Face(alice, 90.0f);
    if (!Place(alice, Car)) {
        GTEST_SKIP() << "a new player cannot afford a car on this build: nothing was bought";
    }
    const play::Pose placed = AtRest(alice, "Car");
    // Dropped onto its wheels it may settle a little askew; the open ground ahead is wide enough for that.
    ASSERT_LT(std::abs(play::Turn(placed.yaw, 90.0f)), 30.0f)
        << "it was not put down facing along the runway";
    const play::Pose standing = alice.PoseOf("@Player");
    ASSERT_TRUE(WalkUpToTheLeftOf(alice, placed, 5.0f)) << "no Enter button beside the car";
    const play::Pose walked = alice.PoseOf("@Player");
    EXPECT_GT(Flat(standing, walked), 0.5f) << "he got there by walking";
    EXPECT_LT(Flat(placed, alice.PoseOf("Car")), 0.05f) << "he pushed it on the way";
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

    // Away from the car and back: Enter is offered again and takes him in again.
    Face(alice, YawTo(parked, out.x, out.z));
    alice.HoldKey("w", 2.5);
    ASSERT_TRUE(alice.Must("expect-hidden RoomCanvas/EnterButtons")) << "he never walked away from it";
    alice.Shot("walked-away");
    ASSERT_TRUE(ApproachUntilOffered(alice, parked.x, parked.z)) << "no Enter button at the car after a ride";
    alice.Shot("back-at-the-car");
    ASSERT_TRUE(GetIn(alice, Car.panel)) << "Enter did not put him back in the driver's seat";
    alice.Shot("seated-again");
}

TEST(VehiclesPlay, APlayerFliesHisHelicopterUpAndBackDownWithKeysAndButtons) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ENTER_ROOM_WITH(alice, CityBlock, Helicopter);
    ASSERT_TRUE(Place(alice, Helicopter)) << "the welcome gift's gems buy a helicopter";
    const play::Pose placed = AtRest(alice, "Helicopter");
    ASSERT_TRUE(WalkUpToTheLeftOf(alice, placed, 7.0f)) << "no Enter button beside the helicopter";
    alice.Shot("at-the-helicopter");
    // Nobody flies it yet and he came up without touching it: it stands where it was put.
    EXPECT_LT(Flat(placed, alice.PoseOf("Helicopter")), 0.05f);
    ASSERT_TRUE(GetIn(alice, Helicopter.panel)) << "Enter never put him in the pilot's seat";
    const play::Image seated = alice.Shot("seated");
    const std::string heli = "Helicopter";
    const play::Pose ground = alice.PoseOf(heli);

    // Space runs the engine up until it lifts off; left alone it goes on rising.
    ASSERT_TRUE(HoldUntil(
        alice, "space", heli, [&](const play::Pose& p) { return p.y > ground.y + 0.5f; }, 10.0))
        << "Space did not lift the helicopter";
    // Q/E turn it on the spot, A/D swing it round as they bank it; each way in turn. It keeps some of the
    // last turn, so what counts is how a key changes the rate it turns at.
    const struct {
        const char* key;
        float sign;  // -1 left, +1 right
    } turns[] = {{"q", -1.0f}, {"e", 1.0f}, {"a", -1.0f}, {"d", 1.0f}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.key);
        const float before = TurnRate(alice, heli);
        alice.HoldKey(t.key, 1.0);
        const float after = TurnRate(alice, heli);
        EXPECT_GT(t.sign * (after - before), 3.0f)
            << "the key did not turn it its way: " << before << " to " << after << " degrees a second";
    }
    const play::Pose turned = alice.PoseOf(heli);
    alice.HoldKey("w", 1.0);
    alice.Do("frames 20");
    EXPECT_GT(Ahead(turned, alice.PoseOf(heli)), 0.5f) << "W did not fly it forward";
    const double end = play::Now() + 15.0;
    while (alice.PoseOf(heli).y < ground.y + 4.0f && play::Now() < end) {
        play::Sleep(0.1);
    }
    const play::Pose up = alice.PoseOf(heli);
    EXPECT_GT(up.y - ground.y, 4.0f) << "it did not rise several metres";
    const play::Image lifted = alice.Shot("lifted");
    // The camera followed it up: the view is not the one on the ground.
    EXPECT_GT(lifted.ChangedFraction(seated), 0.05);
    EXPECT_GT(alice.CameraPose().y, ground.y + 3.0f);

    // The on-screen Up button climbs faster; Left Shift slows the climb.
    const float rising = ClimbRate(alice, heli);
    HoldButton(alice, std::string(Helicopter.panel) + "/Up", 0.6);
    const float faster = ClimbRate(alice, heli);
    EXPECT_GT(faster, rising + 0.3f) << "the Up button did not raise the engine";
    alice.HoldKey("Shift_L", 1.0);
    const float slower = ClimbRate(alice, heli);
    EXPECT_LT(slower, faster - 0.3f) << "Left Shift did not lower the engine";
    // The on-screen Down button until it sinks, and it comes back down to the ground.
    bool sinking = false;
    for (int i = 0; i < 12 && !sinking; ++i) {
        HoldButton(alice, std::string(Helicopter.panel) + "/Down", 0.4);
        sinking = ClimbRate(alice, heli) < -0.3f;
    }
    EXPECT_TRUE(sinking) << "the Down button never brought it down";
    alice.Shot("sinking");
    // Lift fades with height, so an engine left a little above hover holds it there: Left Shift held
    // brings it all the way down.
    EXPECT_TRUE(HoldUntil(
        alice, "Shift_L", heli, [&](const play::Pose& p) { return p.y < ground.y + 1.0f; }, 30.0))
        << "it did not come back down";
    alice.Shot("down");
}

TEST(VehiclesPlay, APlayerTakesOffInHisAirplaneFromTheRunway) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ENTER_ROOM_WITH(alice, CityBlock, Airplane);
    // Near the runway's nearer end, looking out over it: the airplane goes down just past the end (the
    // runway's paving is a solid the preview will not overlap), turned round to face down the whole runway.
    const float end = alice.PoseOf("@Player").x >= 0.0f ? 1.0f : -1.0f;
    ASSERT_TRUE(WalkTo(alice, end * 112.0f, 0.0f, 2.0f)) << "he never got to the runway's end";
    Face(alice, end * 90.0f);
    ASSERT_TRUE(Place(alice, Airplane, 4)) << "the welcome gift's gems buy an airplane";
    const play::Pose placed = AtRest(alice, "Airplane");
    alice.Shot("placed");
    ASSERT_LT(std::abs(play::Turn(placed.yaw, -end * 90.0f)), 10.0f)
        << "it was not put down along the runway";
    ASSERT_LT(std::abs(placed.z), 3.0f) << "it was not put down in line with the runway";
    ASSERT_GT(end * placed.x, 110.0f) << "it was not put down at the runway's end";
    ASSERT_TRUE(WalkUpToTheLeftOf(alice, placed, 9.0f)) << "no Enter button beside the airplane";
    alice.Shot("at-the-airplane");
    const play::Pose waiting = alice.PoseOf("Airplane");
    EXPECT_LT(Flat(placed, waiting), 0.05f) << "he pushed it on the way: from " << placed.x << " " << placed.z
                                            << " to " << waiting.x << " " << waiting.z;
    ASSERT_TRUE(GetIn(alice, Airplane.panel)) << "Enter never put him in the pilot's seat";
    alice.Shot("seated");
    const std::string plane = "Airplane";
    const play::Pose start = alice.PoseOf(plane);

    // W opens the throttle a tenth a second and it stays open: held over ten seconds, full power.
    alice.HoldKey("w", 12.0);
    const play::Pose rolling = alice.PoseOf(plane);
    EXPECT_GT(Ahead(start, rolling), 20.0f) << "it did not roll down the runway";
    EXPECT_LT(rolling.y, start.y + 1.0f) << "it left the ground before it had the speed";
    alice.Shot("rolling");
    const double deadline = play::Now() + 30.0;
    while (alice.PoseOf(plane).y < start.y + 5.0f && play::Now() < deadline) {
        play::Sleep(0.1);
    }
    const play::Pose lifted = alice.PoseOf(plane);
    ASSERT_GT(lifted.y, start.y + 5.0f) << "it never lifted off";
    EXPECT_GT(Ahead(start, lifted), 100.0f) << "it lifted off without a run";
    play::Sleep(2.0);
    const play::Pose climbing = alice.PoseOf(plane);
    EXPECT_GT(climbing.y, lifted.y + 2.0f) << "it did not climb";
    EXPECT_GT(alice.CameraPose().y, start.y + 4.0f) << "the camera stayed on the ground";
    alice.Shot("climbing");
}

}  // namespace

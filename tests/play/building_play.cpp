// building_play.cpp -- a player builds in the real game: with the welcome gift he buys the roof in the shop,
// walks off the spawn, picks pieces from the inventory, turns the camera with the mouse until the crosshair
// lies on the floor's edges and a wall's top, places with clicks and Enter, and takes a wall away in remove
// mode by aiming at it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/play/play_harness.h"

namespace {

/// The centre of the view, where the preview and the remove ray aim.
constexpr int CentreX = play::Game::Width / 2;
constexpr int CentreY = play::Game::Height / 2;
constexpr float Pi = 3.14159265f;

struct Vec {
    float x = 0, y = 0, z = 0;
};

/// A point given in the floor's own frame (x right, z forward), in the world.
Vec OnFloor(const play::Pose& floor, Vec local) {
    const float yaw = floor.yaw * Pi / 180.0f;
    return {floor.x + std::cos(yaw) * local.x + std::sin(yaw) * local.z, floor.y + local.y,
            floor.z - std::sin(yaw) * local.x + std::cos(yaw) * local.z};
}

/// How far the camera's view is off the direction to target: degrees of yaw and of pitch.
std::array<float, 2> AimError(const play::Pose& camera, Vec target) {
    const float dx = target.x - camera.x, dy = target.y - camera.y, dz = target.z - camera.z;
    const float yaw = std::atan2(dx, dz) * 180.0f / Pi;
    const float pitch = -std::atan2(dy, std::hypot(dx, dz)) * 180.0f / Pi;
    return {play::Turn(camera.yaw, yaw), pitch - play::Pitch(camera)};
}

/// Turns the camera by dragging with the right button on the world (a tenth of a degree a pixel) until the
/// crosshair lies on target; the camera swings round the character, so a few drags close in on it.
void AimAt(play::Game& game, Vec target) {
    std::array<float, 2> off{};
    for (int i = 0; i < 6; ++i) {
        off = AimError(game.CameraPose(), target);
        if (std::abs(off[0]) < 0.3f && std::abs(off[1]) < 0.3f) {
            return;
        }
        const int dx = static_cast<int>(std::lround(std::clamp(off[0], -30.0f, 30.0f) * 10.0f));
        const int dy = static_cast<int>(std::lround(std::clamp(off[1], -20.0f, 20.0f) * 10.0f));
        // From the open world right of the middle, clear of every widget: the press must land on the world.
        const int x0 = dx > 0 ? 700 : 1000;
        const int y0 = dy > 0 ? 120 : 320;
        game.Drag(x0, y0, x0 + dx, y0 + dy, 3, 12);
        game.Do("frames 3");
    }
    off = AimError(game.CameraPose(), target);
    EXPECT_LT(std::abs(off[0]) + std::abs(off[1]), 1.0f) << "the camera does not aim at the target";
}

/// The inventory's building pieces in catalogue order: floor, wall, wall with door, wall with window, half
/// wall, roof, ...
constexpr int FloorSlot = 0;
constexpr int WallSlot = 1;
constexpr int RoofSlot = 5;

void PickPiece(play::Game& game, int slot) {
    game.ClickOn("RoomCanvas/InventoryButton");
    game.ClickOn("RoomCanvas/Inventory/Items/Content/Slot " + std::to_string(slot));
    game.Must("expect-shown RoomCanvas/PlacementUI");
}

/// Green: the line that says why a preview is red stays hidden.
bool PreviewIsGreen(play::Game& game) {
    game.Do("frames 5");
    game.Do("timeout 2");
    const bool green = game.Do("expect-hidden RoomCanvas/PlacementHint").ok;
    game.Do("timeout 30");
    return green;
}

/// Why the preview is red, in the words the player reads under it.
std::string RedReason(play::Game& game) {
    game.Do("timeout 0.5");
    const play::Reply r = game.Do("expect-text RoomCanvas/PlacementHint/Text \"-\"");
    game.Do("timeout 30");
    const auto at = r.text.find("actual:");
    return at == std::string::npos ? r.text : r.text.substr(at);
}

/// The point that far ahead of the character along the camera's heading, on his level.
Vec Ahead(play::Game& game, float metres) {
    const play::Pose me = game.PoseOf("@Player");
    const float yaw = game.CameraPose().yaw * Pi / 180.0f;
    return {me.x + std::sin(yaw) * metres, me.y, me.z + std::cos(yaw) * metres};
}

/// With the floor picked: whether its preview is green on the spot and a metre off it every way, so that
/// nothing of the map (a rock, a tree, the spawn's green zone) stands where the house and its walls go.
bool ClearSpot(play::Game& game, Vec centre) {
    const Vec offsets[] = {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const Vec& o : offsets) {
        AimAt(game, {centre.x + o.x, centre.y, centre.z + o.z});
        if (!PreviewIsGreen(game)) {
            return false;
        }
    }
    return true;
}

/// The spawns' green zones of the first map as the catalogue gives them, on the ground: min x, min z, max x,
/// max z.
std::vector<std::array<float, 4>> GreenZones() {
    std::ifstream file(KESTRUNE_CONTENT_DIR "/maps/maps.json");
    const nlohmann::json maps = nlohmann::json::parse(file, nullptr, false);
    std::vector<std::array<float, 4>> zones;
    if (maps.is_discarded()) {
        ADD_FAILURE() << "no map catalogue";
        return zones;
    }
    for (const nlohmann::json& spawn : maps["maps"][0]["spawnPoints"]) {
        if (spawn.contains("greenZone")) {
            const float x = spawn["at"][0], z = spawn["at"][1];
            const float halfX = spawn["greenZone"][0].get<float>() / 2,
                        halfZ = spawn["greenZone"][2].get<float>() / 2;
            zones.push_back({x - halfX, z - halfZ, x + halfX, z + halfZ});
        }
    }
    return zones;
}

/// Whether the house on centre, with its walls and a margin, keeps out of every green zone at any height:
/// the floor's preview only tells of the zone at the floor's own height, and walls rise 3 m above it.
bool OutOfGreenZones(Vec centre) {
    constexpr float Half = 3.5f;
    for (const auto& [x0, z0, x1, z1] : GreenZones()) {
        if (centre.x + Half > x0 && centre.x - Half < x1 && centre.z + Half > z0 && centre.z - Half < z1) {
            return false;
        }
    }
    return true;
}

/// Turns the camera a quarter at a time until the ground 5.5 m ahead is a clear spot for the house, and
/// walks on when no heading has one (he may have come to another spawn); its centre, or nothing.
std::optional<Vec> FindClearSpot(play::Game& game) {
    for (int quarter = 0; quarter < 12; ++quarter) {
        if (quarter > 0 && quarter % 4 == 0) {
            game.HoldKey("w", 2.0);
        }
        const Vec centre = Ahead(game, 5.5f);
        if (OutOfGreenZones(centre) && ClearSpot(game, centre)) {
            AimAt(game, centre);
            return centre;
        }
        // A drag of 900 pixels turns 90 degrees; the aim's pitch stays.
        game.Drag(200, 300, 1100, 300, 3, 30);
        game.Do("frames 3");
    }
    return std::nullopt;
}

TEST(Building, APlayerBuildsByAimingAndRemovesAWallInRemoveMode) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(play::SignIn(alice));
    // The gift is in the menu's wallet; the roof is for sale there.
    EXPECT_TRUE(alice.Must("expect-text MenuCanvas/MainMenu/Wallet/Dollars/Value 2000"));
    EXPECT_TRUE(alice.Must("expect-text MenuCanvas/MainMenu/Wallet/Gems/Value 60"));
    alice.Shot("welcome-gift");
    ASSERT_TRUE(play::Buy(alice, "Buildings", "Roof"));
    EXPECT_TRUE(alice.Must("expect-text MenuCanvas/MainMenu/Wallet/Dollars/Value 1850"));
    ASSERT_TRUE(play::CreateRoom(alice, "Builders"));
    EXPECT_TRUE(alice.Must("expect-text RoomCanvas/Wallet/Dollars/Value 1850"));

    // Off the spawn's green zone first.
    const play::Pose start = alice.PoseOf("@Player");
    alice.HoldKey("w", 4.0);
    const play::Pose walked = alice.PoseOf("@Player");
    ASSERT_GT(std::hypot(walked.x - start.x, walked.z - start.z), 4.0) << "walked off the spawn";
    const play::Image bare = alice.Shot("bare");

    // The floor: the crosshair on clear ground a few metres ahead (wherever the spawn put him, a rock or
    // a tree may stand in one direction), then a click on the world places it.
    PickPiece(alice, FloorSlot);
    ASSERT_TRUE(FindClearSpot(alice)) << "no clear ground for the house on any side of him";
    alice.Shot("floor-preview");
    EXPECT_TRUE(PreviewIsGreen(alice)) << "the floor's preview is red";
    alice.Click(1000, 250);
    alice.Must("click RoomCanvas/PlacementUI/CancelButton");
    ASSERT_TRUE(alice.Must("pose Floor"));
    const play::Pose floor = alice.PoseOf("Floor");

    // Four walls, each snapped onto the floor edge under the crosshair: Enter places the first, clicks on
    // the world the others.
    PickPiece(alice, WallSlot);
    const Vec edges[] = {{0, 0.2f, -2}, {2, 0.2f, 0}, {-2, 0.2f, 0}, {0, 0.2f, 2}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("wall " + std::to_string(i));
        AimAt(alice, OnFloor(floor, edges[i]));
        EXPECT_TRUE(PreviewIsGreen(alice)) << "the wall's preview is red: " << RedReason(alice);
        if (i == 0) {
            alice.Shot("wall-preview");
            alice.Tap("Return");
        } else {
            alice.Click(1000, 250);
        }
        // Placed: the edge is taken, and the preview there now says so.
        alice.Do("frames 20");
        alice.Must("expect-shown RoomCanvas/PlacementUI/PlaceButton");
        alice.Must("expect-shown RoomCanvas/PlacementHint");
        alice.Must("expect-text RoomCanvas/PlacementHint/Text \"Overlaps something\"");
    }
    alice.Must("click RoomCanvas/PlacementUI/CancelButton");
    // The first wall found is the first one placed, on the near edge.
    const Vec nearEdge = OnFloor(floor, edges[0]);
    {
        const play::Pose wall = alice.PoseOf("Wall");
        EXPECT_LT(std::hypot(wall.x - nearEdge.x, wall.z - nearEdge.z), 0.05f);
        EXPECT_NEAR(wall.y, nearEdge.y, 0.05f);
    }

    // The roof snaps onto a wall's top and covers the floor.
    PickPiece(alice, RoofSlot);
    AimAt(alice, OnFloor(floor, {2, 3.2f, 0}));
    EXPECT_TRUE(PreviewIsGreen(alice)) << "the roof's preview is red";
    alice.Shot("roof-preview");
    alice.Tap("Return");
    alice.Do("frames 20");
    alice.Must("click RoomCanvas/PlacementUI/CancelButton");
    ASSERT_TRUE(alice.Must("pose Roof"));
    const play::Pose roof = alice.PoseOf("Roof");
    EXPECT_NEAR(std::hypot(roof.x - floor.x, roof.z - floor.z), 0.0f, 0.05f) << "the roof is over the floor";
    EXPECT_NEAR(roof.y - floor.y, 3.2f, 0.05f) << "the roof sits on the walls";

    // The house from the side: walls all round under the roof.
    AimAt(alice, OnFloor(floor, {2, 1.5f, 0}));
    const play::Image built = alice.Shot("built");
    EXPECT_GT(built.ChangedFraction(bare), 0.05) << "the house is drawn";
    // Nothing placed is tinted the red of a blocked preview.
    const play::Colour wallColour = built.Mean({CentreX - 40, CentreY - 40, 80, 80});
    EXPECT_FALSE(wallColour.r > 150 && wallColour.g < 70 && wallColour.b < 70);

    // Remove mode: the crosshair on the near wall lights up, and Remove takes that wall away.
    alice.ClickOn("RoomCanvas/InteractUI/RemoveModeButton");
    AimAt(alice, {nearEdge.x, nearEdge.y + 1.3f, nearEdge.z});
    EXPECT_TRUE(alice.Must("expect-shown RoomCanvas/RemoveCrosshairHL"));
    const play::Image aimed = alice.Shot("remove-aim");
    alice.ClickOn("RoomCanvas/RemoveUI/RemoveButton");
    alice.Do("frames 20");
    // The first wall found now stands on another edge; the rest of the house stays.
    {
        const play::Pose wall = alice.PoseOf("Wall");
        EXPECT_GT(std::hypot(wall.x - nearEdge.x, wall.z - nearEdge.z), 1.0f)
            << "the near wall is still there";
    }
    EXPECT_TRUE(alice.Must("pose Floor"));
    EXPECT_TRUE(alice.Must("pose Roof"));
    // From the same place the view goes into the house: under the crosshair, where the wall's face was, lies
    // the floor inside it. How much of that strip the floor fills depends on where he stands (0.42 seen);
    // a wall still drawn changes next to nothing.
    const play::Image removed = alice.Shot("after-remove");
    EXPECT_GT(removed.ChangedFraction(aimed, {CentreX - 80, CentreY + 60, 160, 60}), 0.25)
        << "the wall is still drawn";
    alice.ClickOn("RoomCanvas/RemoveUI/DoneButton");
    EXPECT_TRUE(alice.Must("expect-hidden RoomCanvas/RemoveCrosshairHL"));
    EXPECT_TRUE(alice.Must("expect-hidden RoomCanvas/RemoveCrosshair"));
    alice.Shot("done");
}

}  // namespace

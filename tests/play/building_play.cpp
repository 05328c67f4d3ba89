// building_play.cpp -- a player builds in the real game: he walks off the spawn, picks pieces from the
// inventory, aims with the mouse, places with a click and with Enter, and takes a wall away in remove mode.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/play/play_harness.h"

namespace {

/// The centre of the view, where the preview and the remove ray aim.
constexpr int CentreX = play::Game::Width / 2;
constexpr int CentreY = play::Game::Height / 2;

/// The inventory's first category (building pieces) in catalogue order: floor, wall, ...
void PickPiece(play::Game& game, int slot) {
    game.ClickOn("RoomCanvas/InventoryButton");
    game.ClickOn("RoomCanvas/Inventory/Items/Content/Slot " + std::to_string(slot));
    game.Must("expect-shown RoomCanvas/PlacementUI");
}

TEST(Building, APlayerBuildsByAimingAndRemovesAWallInRemoveMode) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(play::SignIn(alice));
    ASSERT_TRUE(play::CreateRoom(alice, "Builders"));
    // Off the spawn's green zone first.
    const play::Pose start = alice.PoseOf("@Player");
    alice.HoldKey("w", 7.0);
    const play::Pose walked = alice.PoseOf("@Player");
    ASSERT_GT(std::hypot(walked.x - start.x, walked.z - start.z), 4.0) << "walked off the spawn";
    const play::Image bare = alice.Shot("bare");

    // The floor: looking down a little by dragging on the world, then a click on the world places it.
    PickPiece(alice, 0);
    const play::Pose level = alice.CameraPose();
    alice.Drag(900, 300, 900, 380, 1, 20);
    const play::Pose down = alice.CameraPose();
    EXPECT_GT(std::abs(down.pitch - level.pitch), 3.0) << "the drag turns the camera down";
    alice.Shot("floor-preview");
    EXPECT_TRUE(alice.Do("expect-hidden RoomCanvas/PlacementHint", 5).ok) << "the floor's preview is green";
    alice.Click(1000, 250);
    ASSERT_TRUE(alice.Must("pose Floor"));
    alice.Must("click RoomCanvas/PlacementUI/CancelButton");

    // A wall snaps onto the floor's edge under the crosshair; Enter places it.
    PickPiece(alice, 1);
    alice.Tap("Return");
    ASSERT_TRUE(alice.Must("pose Wall"));
    alice.Must("click RoomCanvas/PlacementUI/CancelButton");
    const play::Image built = alice.Shot("built");
    EXPECT_GT(built.ChangedFraction(bare), 0.03) << "the pieces are drawn";
    // Nothing placed is tinted the red of a blocked preview.
    const play::Colour middle = built.Mean({CentreX - 60, CentreY - 60, 120, 120});
    EXPECT_FALSE(middle.r > 150 && middle.g < 70 && middle.b < 70);

    // Remove mode: the crosshair lights on the wall it aims at, and Remove takes it away.
    alice.ClickOn("RoomCanvas/InteractUI/RemoveModeButton");
    EXPECT_TRUE(alice.Must("expect-shown RoomCanvas/RemoveCrosshairHL"));
    alice.Shot("remove-aim");
    alice.ClickOn("RoomCanvas/RemoveUI/RemoveButton");
    EXPECT_FALSE(alice.Do("pose Wall", 5).ok) << "the wall is gone";
    EXPECT_TRUE(alice.Must("pose Floor"));
    alice.ClickOn("RoomCanvas/RemoveUI/DoneButton");
    EXPECT_TRUE(alice.Must("expect-hidden RoomCanvas/RemoveCrosshairHL"));
    EXPECT_TRUE(alice.Must("expect-hidden RoomCanvas/RemoveCrosshair"));
    alice.Shot("after-remove");
}

}  // namespace

// ten_minutes.cpp -- four real games for ten minutes (KESTRUNE_PLAY_MINUTES to change it): two build a house
// together, one drives his car around it, one fires in a combat room of his own. Prints each window's frame
// rate and every log line at warning level or above; screenshots land under play-screens/.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/play/play_harness.h"

namespace {

/// A building piece from the inventory's first tab, placed where the crosshair aims with Enter.
bool PlacePiece(play::Game& game, int slot, const std::string& name) {
    game.ClickOn("RoomCanvas/InventoryButton");
    game.ClickOn("RoomCanvas/Inventory/Items/Content/Slot " + std::to_string(slot));
    if (!game.Do("expect-shown RoomCanvas/PlacementUI", 10).ok) {
        return false;
    }
    game.Do("frames 20");
    game.Tap("Return");
    const bool placed = game.Do("pose " + name, 5).ok;
    game.Do("click RoomCanvas/PlacementUI/CancelButton", 5);
    return placed;
}

bool PlaceCarAndGetIn(play::Game& game) {
    game.ClickOn("RoomCanvas/InventoryButton");
    game.ClickOn("RoomCanvas/Inventory/Categories/Category 2");
    game.Do("frames 5");
    const play::Rect grid = game.RectOf("RoomCanvas/Inventory/Items");
    game.Click(grid.x + 36, grid.y + 36);
    if (!game.Do("expect-shown RoomCanvas/PlacementUI/PlaceButton", 5).ok) {
        return false;
    }
    game.Do("frames 30");
    game.ClickOn("RoomCanvas/PlacementUI/PlaceButton");
    if (!game.Do("pose Car", 10).ok) {
        return false;
    }
    game.Do("timeout 0.3");
    bool offered = false;
    const double end = play::Now() + 20.0;
    game.KeyDown("w");
    while (!offered && play::Now() < end) {
        offered = game.Do("expect-shown RoomCanvas/EnterButtons/Enter").ok;
    }
    // A step on, right up to it rather than on the edge of its reach.
    play::Sleep(0.3);
    game.KeyUp("w");
    game.Do("timeout 60");
    if (!offered) {
        return false;
    }
    game.ClickOn("RoomCanvas/EnterButtons/Enter");
    return game.Must("expect-shown RoomCanvas/CarUI");
}

int Frames(const std::string& log) {
    const auto at = log.rfind("Ran ");
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 4);
}

TEST(TenMinutes, FourPlayersBuildDriveAndFight) {
    const char* minutesText = std::getenv("KESTRUNE_PLAY_MINUTES");
    const double minutes = minutesText != nullptr ? std::atof(minutesText) : 10.0;
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    const double launched = play::Now();
    play::Game alice(server, "alice");
    play::Game bob(server, "bob");
    play::Game carol(server, "carol");
    play::Game dave(server, "dave");
    std::vector<play::Game*> all{&alice, &bob, &carol, &dave};
    for (play::Game* g : all) {
        ASSERT_TRUE(g->Started()) << g->Name() << " has no window";
        ASSERT_TRUE(play::SignIn(*g));
    }
    ASSERT_TRUE(play::Buy(carol, "Vehicles", "Car"));
    // The roof is for sale: without it Bob's inventory would stay open on a locked slot all game.
    ASSERT_TRUE(play::Buy(bob, "Buildings", "Roof"));
    ASSERT_TRUE(play::CreateRoom(alice, "House"));
    ASSERT_TRUE(play::JoinRoom(bob, "House"));
    ASSERT_TRUE(play::JoinRoom(carol, "House"));
    ASSERT_TRUE(play::CreateRoom(dave, "Arena", 3, /*combat=*/true));
    const double start = play::Now();

    // The builders walk off the spawn side by side; Alice lays the floor and the walls, Bob the roof.
    alice.HoldKey("w", 6.0);
    bob.HoldKey("w", 6.0);
    alice.Drag(900, 300, 900, 380, 1, 20);
    EXPECT_TRUE(PlacePiece(alice, 0, "Floor"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(PlacePiece(alice, 1, "Wall"));
        alice.Drag(700, 300, 900, 300, 1, 20);
    }
    bob.Drag(900, 300, 900, 360, 1, 20);
    EXPECT_TRUE(PlacePiece(bob, 5, "Roof"));
    EXPECT_TRUE(PlaceCarAndGetIn(carol));
    dave.ClickOn("RoomCanvas/WeaponUI/InteractUI/ChangeWeaponButton");
    dave.ClickOn("RoomCanvas/WeaponUI/AimButton");

    int round = 0;
    double nextShot = 0.0;
    while (play::Now() - start < minutes * 60.0) {
        // Carol circles with the throttle and the wheel; Dave fires a burst and turns.
        carol.KeyDown("w");
        carol.KeyDown(round % 2 == 0 ? "a" : "d");
        dave.Tap("f", 3);
        dave.Drag(700, 360, 760, 360, 1, 10);
        alice.Drag(640, 360, 700, 360, 1, 10);
        bob.HoldKey(round % 2 == 0 ? "a" : "d", 0.5);
        play::Sleep(4.0);
        carol.KeyUp(round % 2 == 0 ? "a" : "d");
        carol.KeyUp("w");
        if (play::Now() - start >= nextShot) {
            for (play::Game* g : all) {
                g->Shot("minute-" + std::to_string(static_cast<int>((play::Now() - start) / 60.0)));
            }
            nextShot += 120.0;
        }
        ++round;
    }
    const double elapsed = play::Now() - start;
    for (play::Game* g : all) {
        g->Shot("end");
    }
    std::printf("played %.0f s\n", elapsed);
    for (play::Game* g : all) {
        g->Do("quit", 10);
        const double ran = play::Now() - launched;
        play::Sleep(1.0);
        const int frames = Frames(g->Log());
        std::printf("%s: %d frames in %.0f s: %.1f frames a second\n", g->Name().c_str(), frames, ran,
                    frames / ran);
        for (const std::string& line : g->Problems()) {
            std::printf("  %s\n", line.c_str());
        }
    }
    std::printf("server problems:\n");
    const std::string serverLog = server.Log();
    std::size_t from = 0;
    while (true) {
        const auto eol = serverLog.find('\n', from);
        if (eol == std::string::npos) {
            break;
        }
        const std::string line = serverLog.substr(from, eol - from);
        if (line.find("[warning]") != std::string::npos || line.find("[error]") != std::string::npos) {
            std::printf("  %s\n", line.c_str());
        }
        from = eol + 1;
    }
}

}  // namespace

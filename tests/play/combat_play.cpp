// combat_play.cpp -- a shot in a combat room of the real game: one player walks in front of another, who
// draws, aims and fires by real clicks and keys; both screens show the hit player's health bar fall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/play/play_harness.h"

namespace {

constexpr float DegToRad = 3.14159265f / 180.0f;

struct Flat {
    float x = 0, z = 0;
};

Flat Forward(float yawDegrees) {
    return {std::sin(yawDegrees * DegToRad), std::cos(yawDegrees * DegToRad)};
}

Flat Right(float yawDegrees) {
    return {std::cos(yawDegrees * DegToRad), -std::sin(yawDegrees * DegToRad)};
}

float Dot(Flat a, Flat b) {
    return a.x * b.x + a.z * b.z;
}

Flat Between(const play::Pose& from, Flat to) {
    return {to.x - from.x, to.z - from.z};
}

/// Walks the character with held keys until it stands on the line from the eye along the yaw (within
/// sideways of it) and about distance ahead. The keys move the character relative to its own camera, so each
/// leg goes along the camera axis that best fixes the error; the last steps are taps at walking pace (Shift).
bool WalkOntoLine(play::Game& game, const play::Pose& eye, float distance, float sideways) {
    const Flat along = Forward(eye.yaw);
    const Flat across = Right(eye.yaw);
    const Flat target{eye.x + along.x * distance, eye.z + along.z * distance};
    for (int leg = 0; leg < 30; ++leg) {
        const play::Pose me = game.PoseOf("@Player");
        const Flat d = Between(me, target);
        const float ahead = Dot(d, along);
        const float side = Dot(d, across);
        if (std::abs(side) <= sideways && std::abs(ahead) <= 1.5f) {
            return true;
        }
        const float keep = std::abs(ahead) > 1.5f ? ahead : 0.0f;
        const Flat fix{across.x * side + along.x * keep, across.z * side + along.z * keep};
        const float yaw = game.CameraPose().yaw;
        const float forward = Dot(fix, Forward(yaw));
        const float right = Dot(fix, Right(yaw));
        const bool useForward = std::abs(forward) >= std::abs(right);
        const float amount = useForward ? forward : right;
        const std::string key = useForward ? (amount > 0 ? "w" : "s") : (amount > 0 ? "d" : "a");
        const float metres = std::abs(amount);
        // Measured in this game: a run covers about 5.3 m/s plus 0.35 m of starting and stopping; a short
        // tap at walking pace about 0.19 m.
        if (metres > 1.0f) {
            game.HoldKey(key, (metres - 0.35f) / 5.3f);
        } else {
            game.KeyDown("Shift_L");
            game.Tap(key, std::max(1, static_cast<int>(std::lround(metres / 0.19f))));
            game.KeyUp("Shift_L");
        }
        play::Sleep(0.4);
    }
    return false;
}

/// Whether a pixel is drawn in a health bar's colour: green fading to red as health falls, never blue.
bool BarColoured(const play::Colour& c) {
    // Strongly coloured between green and red: the map's greys, browns and sky are far less saturated.
    return c.b < 70 && std::max(c.r, c.g) - c.b > 120;
}

/// The longest horizontal run of bar-coloured pixels within a region of the picture.
int LongestBarRun(const play::Image& shot, play::Rect r) {
    int longest = 0;
    for (int y = std::max(0, r.y); y < std::min(shot.height, r.y + r.h); ++y) {
        int run = 0;
        for (int x = std::max(0, r.x); x < std::min(shot.width, r.x + r.w); ++x) {
            run = BarColoured(shot.At(x, y)) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

TEST(CombatPlay, OnePlayerShootsAnotherAndBothSeeTheHealthBarFall) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    play::Game bob(server, "bob");
    if (!alice.Started() || !bob.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(play::SignIn(alice));
    ASSERT_TRUE(play::SignIn(bob));
    // The flat city map: no slope between the two puts one above the other's line of fire.
    ASSERT_TRUE(play::CreateRoom(alice, "Duel", 3, /*combat=*/true));
    ASSERT_TRUE(play::JoinRoom(bob, "Duel"));
    ASSERT_TRUE(alice.Must("pose @NetworkPlayer"));

    // Alice draws the pistol and aims, by the buttons on her screen.
    alice.ClickOn("RoomCanvas/WeaponUI/InteractUI/ChangeWeaponButton");
    ASSERT_TRUE(alice.Must("expect-shown RoomCanvas/WeaponUI/AimButton"));
    alice.ClickOn("RoomCanvas/WeaponUI/AimButton");
    ASSERT_TRUE(alice.Must("expect-shown RoomCanvas/AimUI/Crosshair"));
    play::Sleep(0.5);

    // Bob walks until he stands 7 m in front of her camera, on the line through the crosshair.
    const play::Pose eye = alice.CameraPose();
    ASSERT_TRUE(WalkOntoLine(bob, eye, 7.0f, 0.1f)) << "bob never reached the line of alice's crosshair";
    play::Sleep(1.0);
    // Alice's copy of Bob, the one her shot meets, stands where he does.
    const play::Pose seen = alice.PoseOf("@NetworkPlayer");
    const Flat offset = Between(eye, Flat{seen.x, seen.z});
    EXPECT_NEAR(Dot(offset, Right(eye.yaw)), 0.0f, 0.2f);
    EXPECT_NEAR(Dot(offset, Forward(eye.yaw)), 7.0f, 1.6f);

    const play::Rect ownBar = bob.RectOf("RoomCanvas/HealthBar");
    ASSERT_GT(ownBar.w, 100);
    const play::Rect band{ownBar.x - 4, ownBar.y, ownBar.w + 8, ownBar.h};
    // The name tag floats over Bob's head, who stands at the middle of Alice's picture.
    const play::Rect tagArea{play::Game::Width / 2 - 200, 40, 400, play::Game::Height / 2 - 40};
    const play::Image bobBefore = bob.Shot("before");
    const play::Image aliceBefore = alice.Shot("before");
    const int ownBefore = LongestBarRun(bobBefore, band);
    const int tagBefore = LongestBarRun(aliceBefore, tagArea);
    ASSERT_NEAR(ownBefore, ownBar.w, 4) << "bob's bar is not full at the start";
    ASSERT_GT(tagBefore, 30) << "alice sees no health bar over bob";

    // Alice fires with F, a shot a press, until Bob's own bar shrinks; then once more with the Fire button.
    const auto fireUntilBobsBarFalls = [&](const std::string& how, int from, const auto& fire) {
        int now = from;
        for (int shot = 1; shot <= 5 && now >= from - 4; ++shot) {
            fire();
            // On a loaded machine the report of a hit can take a while: wait for it before firing again, or
            // a second hit lands before the first is seen.
            for (int look = 0; look < 8 && now >= from - 4; ++look) {
                play::Sleep(0.5);
                now = LongestBarRun(bob.Shot(how + "-" + std::to_string(shot)), band);
            }
        }
        return now;
    };
    const int ownHit = fireUntilBobsBarFalls("f-key", ownBefore, [&] { alice.HoldKey("f", 0.25); });
    const play::Image aliceHit = alice.Shot("f-key-hit");
    const int tagHit = LongestBarRun(aliceHit, tagArea);
    // One pistol hit takes 7.5 to 25 of 100 health.
    EXPECT_LT(ownHit, ownBefore * 0.95) << "bob's own bar did not fall";
    EXPECT_GE(ownHit, ownBefore * 0.5) << "bob's own bar fell by more than a hit or two";
    EXPECT_LT(tagHit, tagBefore * 0.95) << "the bar over bob's head did not fall on alice's screen";
    // Both screens show the same health.
    EXPECT_NEAR(static_cast<double>(tagHit) / tagBefore, static_cast<double>(ownHit) / ownBefore, 0.06);

    const int ownSecond =
        fireUntilBobsBarFalls("fire-button", ownHit, [&] { alice.ClickOn("RoomCanvas/AimUI/FireButton"); });
    const int tagSecond = LongestBarRun(alice.Shot("fire-button-hit"), tagArea);
    EXPECT_LT(ownSecond, ownHit - 4) << "the Fire button's shot did not lower bob's bar";
    EXPECT_GT(ownSecond, 0);
    EXPECT_LT(tagSecond, tagHit - 2);
    EXPECT_NEAR(static_cast<double>(tagSecond) / tagBefore, static_cast<double>(ownSecond) / ownBefore, 0.06);
    // As health falls the bar turns from green towards red.
    EXPECT_GT(bob.Shot("hurt").Mean({ownBar.x, ownBar.y, 20, ownBar.h}).r,
              bobBefore.Mean({ownBar.x, ownBar.y, 20, ownBar.h}).r + 40);

    // Bob lives on with his controls; neither game refused a report of the shots.
    EXPECT_TRUE(bob.Must("expect-shown RoomCanvas/WeaponUI/InteractUI/ChangeWeaponButton"));
    for (const play::Game* game : {&alice, &bob}) {
        for (const std::string& line : game->Problems()) {
            EXPECT_EQ(line.find("RPC"), std::string::npos) << game->Name() << ": " << line;
        }
    }
}

}  // namespace

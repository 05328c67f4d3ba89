// texts_play.cpp -- the game's texts where a player reads them: the agreement at first start clear of the
// faint title, the room log on its backdrop over the sky, and the advert's Close button inside its frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/play/play_harness.h"

namespace {

/// The brightest channel of any pixel in a region.
double Brightest(const play::Image& shot, play::Rect r) {
    double most = 0.0;
    for (int y = std::max(0, r.y); y < std::min(shot.height, r.y + r.h); ++y) {
        for (int x = std::max(0, r.x); x < std::min(shot.width, r.x + r.w); ++x) {
            const play::Colour c = shot.At(x, y);
            most = std::max({most, c.r, c.g, c.b});
        }
    }
    return most;
}

double Level(play::Colour c) {
    return (c.r + c.g + c.b) / 3.0;
}

bool Overlap(play::Rect a, play::Rect b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

TEST(TextsPlay, TheAgreementAtFirstStartKeepsItsTextOffTheFaintTitle) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(alice.Must("expect-shown MenuCanvas/Agreement/Accept"));
    const play::Image shot = alice.Shot("agreement");
    const play::Rect title = alice.RectOf("MenuCanvas/Startup/Title");
    ASSERT_GT(title.w, 0);
    for (const char* part : {"Title", "Text", "Accept", "Decline"}) {
        SCOPED_TRACE(part);
        const play::Rect r = alice.RectOf(std::string("MenuCanvas/Agreement/") + part);
        ASSERT_GT(r.w, 0);
        EXPECT_FALSE(Overlap(r, title));
    }
    // Through the panel the title is only a shadow: nothing as bright as the agreement's own letters lies
    // where it is drawn, while the text's box holds them.
    const play::Rect text = alice.RectOf("MenuCanvas/Agreement/Text");
    EXPECT_LT(Brightest(shot, title), 90.0);
    EXPECT_GT(Brightest(shot, text), 180.0);
    ASSERT_TRUE(play::SignIn(alice));
}

TEST(TextsPlay, TheRoomLogLiesOnItsBackdropAndNotOnTheSky) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(play::SignIn(alice));
    ASSERT_TRUE(play::CreateRoom(alice, "Sky log"));
    play::Sleep(4.0);  // the join lines are gone
    const play::Image before = alice.Shot("before-chat");
    const play::Rect log = alice.RectOf("RoomCanvas/Log");

    // A line of chat typed by real keys; each line stays three seconds.
    alice.ClickOn("RoomCanvas/Chat/ChatInput");
    alice.TypeText("hi");
    alice.Tap("Return");
    ASSERT_TRUE(alice.Must("expect-shown RoomCanvas/Log/Line"));
    const play::Image shot = alice.Shot("chat-line");
    const play::Rect line = alice.RectOf("RoomCanvas/Log/Line");
    ASSERT_GT(line.w, 100);
    EXPECT_GE(line.x, log.x);
    // The line's right part holds no letters of a short line: only the backdrop over whatever is behind.
    const play::Rect plain{line.x + line.w / 2, line.y + 2, line.w / 2 - 4, line.h - 4};
    const play::Colour sky = before.Mean(plain);
    const play::Colour behind = shot.Mean(plain);
    // The top left of the room is sky: bright before the line came.
    EXPECT_GT(Level(sky), 120.0) << sky.r << "," << sky.g << "," << sky.b;
    // On the line, 60% black over it.
    EXPECT_LT(Level(behind), Level(sky) * 0.55) << behind.r << "," << behind.g << "," << behind.b;
    EXPECT_NEAR(Level(behind), Level(sky) * 0.4, 20.0);
    // The letters themselves are still white on it.
    EXPECT_GT(Brightest(shot, {line.x, line.y, line.w / 2, line.h}), 200.0);
}

TEST(TextsPlay, TheAdvertOnCreatingARoomClosesByTheButtonInsideItsFrame) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(play::SignIn(alice));
    alice.ClickOn("MenuCanvas/MainMenu/Lobby");
    alice.ClickOn("MenuCanvas/LobbyPanel/CreateButton");
    const std::string box = "MenuCanvas/LobbyPanel/CreateRoomWindow/Box/";
    alice.ClickOn(box + "NameField");
    alice.Tap("End");
    alice.Tap("BackSpace", 24);
    alice.TypeText("Advert room");
    alice.ClickOn(box + "Maps/Content/Map 1");
    alice.ClickOn(box + "CreateButton");
    ASSERT_TRUE(alice.Must("expect-shown AdPlaceholder/Backdrop/Frame"));
    // Close comes up once the advert's seconds are over.
    ASSERT_TRUE(alice.Must("expect-shown AdPlaceholder/Backdrop/Close"));
    const play::Image shot = alice.Shot("advert");
    const play::Rect frame = alice.RectOf("AdPlaceholder/Backdrop/Frame");
    const play::Rect close = alice.RectOf("AdPlaceholder/Backdrop/Close");
    ASSERT_GT(close.w, 0);
    EXPECT_GE(close.x, frame.x);
    EXPECT_GE(close.y, frame.y);
    EXPECT_LE(close.x + close.w, frame.x + frame.w);
    EXPECT_LE(close.y + close.h, frame.y + frame.h);
    // On the picture: the orange button, the frame's violet around it on every side, not the dark backdrop.
    const play::Colour button = shot.Mean({close.x + 4, close.y + 4, 24, 8});
    EXPECT_GT(button.r, 180.0);
    EXPECT_LT(button.b, 80.0);
    const play::Rect around[] = {{close.x - 10, close.cy(), 4, 4},
                                 {close.x + close.w + 6, close.cy(), 4, 4},
                                 {close.cx(), close.y - 10, 4, 4},
                                 {close.cx(), close.y + close.h + 6, 4, 4}};
    for (const play::Rect& r : around) {
        const play::Colour c = shot.Mean(r);
        SCOPED_TRACE(std::to_string(r.x) + "," + std::to_string(r.y));
        EXPECT_NEAR(c.r, 0.16 * 255, 12.0);
        EXPECT_NEAR(c.b, 0.30 * 255, 12.0);
    }
    alice.ClickOn("AdPlaceholder/Backdrop/Close");
    EXPECT_TRUE(alice.Must("expect-hidden AdPlaceholder"));
    alice.Do("timeout 90");
    EXPECT_TRUE(alice.Must("expect-shown Map"));
    alice.Shot("room");
}

}  // namespace

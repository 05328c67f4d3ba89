// session_play.cpp -- a newcomer's first minute in the real game: first start, a room of his own, the room
// drawn around his character.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/play/play_harness.h"

namespace {

TEST(Session, ANewcomerSignsInCreatesARoomAndStandsInIt) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    if (!alice.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    const play::Image menu = alice.Shot("menu");
    ASSERT_TRUE(play::SignIn(alice));
    ASSERT_TRUE(play::CreateRoom(alice, "First steps"));
    const play::Image room = alice.Shot("room");
    // The room's world replaces the dark menu nearly everywhere.
    EXPECT_GT(room.ChangedFraction(menu), 0.5);
    const play::Pose me = alice.PoseOf("@Player");
    EXPECT_TRUE(std::isfinite(me.x) && std::isfinite(me.y) && std::isfinite(me.z));
}

// Two games on one machine meet through the room server: the second finds the first one's room in the lobby,
// joins it, and each sees the other's character.
TEST(Session, ASecondPlayerFindsTheRoomInTheLobbyAndBothSeeEachOther) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    play::Game bob(server, "bob");
    if (!alice.Started() || !bob.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(play::SignIn(alice));
    ASSERT_TRUE(play::SignIn(bob));
    ASSERT_TRUE(play::CreateRoom(alice, "Meeting point"));
    ASSERT_TRUE(play::JoinRoom(bob, "Meeting point"));
    EXPECT_TRUE(alice.Must("pose @NetworkPlayer"));
    EXPECT_TRUE(bob.Must("pose @NetworkPlayer"));
    alice.Shot("with-bob");
    bob.Shot("with-alice");
}

// A player who keeps the lobby open sees another's room appear in his list, without pressing Refresh, and
// joins it from the row.
TEST(Session, AnOpenLobbyListShowsANewRoomWithoutARefresh) {
    play::Server server;
    ASSERT_TRUE(server.Ready()) << server.Log();
    play::Game alice(server, "alice");
    play::Game bob(server, "bob");
    if (!alice.Started() || !bob.Started()) {
        GTEST_SKIP() << "no X display here";
    }
    ASSERT_TRUE(play::SignIn(alice));
    ASSERT_TRUE(play::SignIn(bob));
    bob.ClickOn("MenuCanvas/MainMenu/Lobby");
    ASSERT_TRUE(bob.Must("expect-shown MenuCanvas/LobbyPanel/ServerList/NoServerFound"));
    const play::Image empty = bob.Shot("lobby-empty");

    ASSERT_TRUE(play::CreateRoom(alice, "Fresh row"));
    // Only time passes on bob's side: no click, no key.
    const std::string row = "MenuCanvas/LobbyPanel/ServerList/Content/Row 1";
    ASSERT_TRUE(bob.Must("expect-text \"" + row + "/ServerName\" Fresh row", 30));
    ASSERT_TRUE(bob.Must("expect-text \"" + row + "/SlotInfo\" 1/8"));
    const play::Image listed = bob.Shot("lobby-listed");
    const play::Rect rowRect = bob.RectOf(row);
    ASSERT_GT(rowRect.w, 0);
    EXPECT_GT(listed.ChangedFraction(empty, rowRect), 0.02) << "the row is not drawn";

    bob.ClickOn(row);
    EXPECT_TRUE(bob.Must("expect-shown Map", 90));
    EXPECT_TRUE(alice.Must("pose @NetworkPlayer"));
}

}  // namespace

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

}  // namespace

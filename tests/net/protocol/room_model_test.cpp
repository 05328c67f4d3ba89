// room_model_test.cpp -- who controls a view, as the client's room model answers it.
#include <gtest/gtest.h>

#include "net/protocol/room_model.h"

namespace net {
namespace {

TEST(RoomModel, ControllerIsThePresentOwnerElseTheMaster) {
    RoomModel model;
    model.masterActor = 1;
    for (std::int32_t actor : {1, 2}) {
        Player p;
        p.actor = actor;
        model.AddPlayer(p);
    }
    const auto addView = [&](std::uint32_t id, std::int32_t owner) {
        ViewInfo v;
        v.viewId = id;
        v.owner = owner;
        model.views[id] = v;
    };
    addView(1000, 2);  // a member's
    addView(1001, 0);  // the room's
    addView(1002, 3);  // of a player who has left
    struct Case {
        const char* name;
        std::uint32_t viewId;
        std::int32_t controller;
    };
    const Case cases[] = {
        {"owner present", 1000, 2}, {"room object", 1001, 1},  {"owner gone", 1002, 1},
        {"scene view", 7, 1},       {"unknown view", 5000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(model.Controller(c.viewId), c.controller);
    }
    // The owner leaving hands his views to the master; the master changing moves what follows him.
    ASSERT_TRUE(model.RemovePlayer(2));
    model.masterActor = 4;
    EXPECT_EQ(model.Controller(1000), 4);
    EXPECT_EQ(model.Controller(1001), 4);
}

}  // namespace
}  // namespace net

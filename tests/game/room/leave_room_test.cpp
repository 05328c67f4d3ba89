// leave_room_test.cpp -- leaving a single-player room by its button and by Escape, asked first.
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/ui/ui_system.h"
#include "game/room/leave_room.h"
#include "tests/game/room/room_world.h"
#include "tests/support/ui_press.h"

namespace game::test {
namespace {

class LeaveRoom : public ::testing::Test {
protected:
    void SetUp() override {
        world = MakeRoomWorld("leaver");
        ASSERT_TRUE(net::GetNetwork(*world).InRoom());
    }
    void Tap(engine::Key key) {
        engine::GetInput(*world).TapKey(key);
        world->StepFrames(3, Frame);
    }
    bool Asking() const {
        const engine::Object* window = world->FindByPath("LeaveDialog/Window");
        return window != nullptr && window->ActiveInHierarchy();
    }
    engine::ui::Button& ButtonAt(const char* path) const {
        engine::Object* o = world->FindByPath(path);
        EXPECT_NE(o, nullptr) << path;
        return *o->GetComponent<engine::ui::Button>();
    }
    bool InRoom() const { return net::GetNetwork(*world).InRoom(); }

    std::unique_ptr<engine::World> world;
};

TEST_F(LeaveRoom, TheButtonAndEscapeAskFirstEscapeAndNoStayEnterAndYesLeave) {
    struct Case {
        const char* name;
        bool byButton;  // else Escape
        bool answerByKey;
    };
    // Staying first, so the room is still there for every case but the last two.
    for (const Case& c : {Case{"Escape, then Escape", false, true}, Case{"button, then No", true, false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(Asking());
        if (c.byButton) {
            ButtonAt("RoomCanvas/LeaveButton").Click();
            world->StepFrames(2, Frame);
        } else {
            Tap(engine::Key::Escape);
        }
        ASSERT_TRUE(Asking());
        // Above the on-screen controls and the room's windows: a press on each answer reaches it.
        engine::test::ExpectEveryButtonTakesAPress(*world, *world->FindByPath("LeaveDialog/Window"));
        if (c.answerByKey) {
            Tap(engine::Key::Escape);
        } else {
            ButtonAt("LeaveDialog/Window/Box/No").Click();
            world->StepFrames(3, Frame);
        }
        EXPECT_FALSE(Asking());
        EXPECT_TRUE(InRoom());
    }
    Tap(engine::Key::Escape);
    ASSERT_TRUE(Asking());
    Tap(engine::Key::Return);
    EXPECT_FALSE(Asking());
    EXPECT_TRUE(net::testing::StepUntil([&] { world->Step(Frame); }, [&] { return !InRoom(); }, 100));
}

TEST_F(LeaveRoom, TheYesButtonLeaves) {
    ButtonAt("RoomCanvas/LeaveButton").Click();
    world->StepFrames(2, Frame);
    ASSERT_TRUE(Asking());
    ButtonAt("LeaveDialog/Window/Box/Yes").Click();
    EXPECT_TRUE(net::testing::StepUntil([&] { world->Step(Frame); }, [&] { return !InRoom(); }, 100));
}

TEST_F(LeaveRoom, EscapeThatEndsTheChatLineAsksNothing) {
    GameEngine& engine = EngineOf(*world);
    engine.chatButton->SetActive(true);  // single-player rooms hide the chat
    engine.OnInputEvent();
    world->StepFrames(2, Frame);
    ASSERT_TRUE(engine.chatInput->IsFocused());
    Tap(engine::Key::Escape);
    EXPECT_FALSE(engine.chatInput->IsFocused());
    EXPECT_FALSE(Asking());
    // The next Escape is the player's own again.
    Tap(engine::Key::Escape);
    EXPECT_TRUE(Asking());
    EXPECT_TRUE(InRoom());
}

}  // namespace
}  // namespace game::test

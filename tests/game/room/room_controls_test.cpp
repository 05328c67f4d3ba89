// The room's controls as a player meets them: keys typed into the chat line stay there, the Controls window
// opens from the room, and the touch-only controls step aside for a mouse and keyboard.
#include <gtest/gtest.h>

#include "engine/input/input.h"
#include "engine/ui/ui_system.h"
#include "game/room/player_manager.h"
#include "tests/game/room/room_world.h"
#include "tests/support/ui_press.h"

namespace game {
namespace {

using engine::Key;
using engine::Vec2;
using engine::Vec3;

// Feeds raw key, text, mouse and touch events into a world standing in an offline room, steps it,
// and reads back what the game made of them: button and axis values, the character's position,
// widget text and focus. An event is fed first and the world stepped after it, so a check made
// before the step would see the previous frame. The fixture builds the room and lets the character
// land before a test notes where it stands. Click and Type wrap press, step and release.
class RoomControls : public ::testing::Test {
protected:
    std::unique_ptr<engine::World> world = test::MakeRoomWorld("controls");
    // Bound to the world above, so it has to stay declared after it: members are initialised in
    // declaration order.
    engine::Input& input = engine::GetInput(*world);

    void SetUp() override {
        // CharacterAt follows this pointer without a check of its own, so a room with no local
        // player has to stop the test here. The 30 frames below are half a second at 1/60 s each.
        ASSERT_NE(test::EngineOf(*world).Player(), nullptr);
        world->StepFrames(30, test::Frame);  // landed
    }
    Vec3 CharacterAt() const {
        return test::EngineOf(*world).Player()->GetObject().GetTransform().Position();
    }
    Vec2 CentreOf(const char* path) const {
        return world->FindByPath(path)->GetComponent<engine::ui::RectTransform>()->ScreenRect().Center();
    }
    // Press and release are stepped separately, so the interface meets the button down in one
    // frame and up in the next.
    void Click(Vec2 at) {
        input.FeedMouseMove(at);
        input.FeedMouseButton(0, true, at);
        world->Step(test::Frame);
        input.FeedMouseButton(0, false, at);
        world->Step(test::Frame);
    }
    // Down for a few frames, with its text as SDL sends it for a printable key.
    void Type(Key key, const char* text) {
        input.FeedKey(key, true);
        if (text != nullptr) {
            input.FeedText(text);
        }
        world->StepFrames(8, test::Frame);
        input.FeedKey(key, false);
        world->Step(test::Frame);
    }
};

TEST_F(RoomControls, KeysTypedIntoTheChatLineNeitherMoveNorJumpNorTalk) {
    // Taken before the first key, so the distance measured later covers the whole typing session.
    const Vec3 start = CharacterAt();
    world->FindByPath("RoomCanvas/Chat")->SetActive(true);  // an offline room hides it; online rooms show it
    Click(CentreOf("RoomCanvas/Chat/ChatInput"));
    engine::ui::InputField* chat = test::EngineOf(*world).chatInput.Get();
    ASSERT_NE(chat, nullptr);
    ASSERT_EQ(engine::ui::GetUi(*world).Focused(), chat);
    struct Stroke {
        Key key;
        const char* text;
    };
    // Shift and the arrow keys produce no text, hence the null entries. The seven printable
    // strokes w, a, s, d, space, v and f add up to the "wasd vf" expected below.
    const Stroke strokes[] = {{Key::W, "w"},
                              {Key::A, "a"},
                              {Key::S, "s"},
                              {Key::D, "d"},
                              {Key::Space, " "},
                              {Key::V, "v"},
                              {Key::LeftShift, nullptr},
                              {Key::Up, nullptr},
                              {Key::Left, nullptr},
                              {Key::Down, nullptr},
                              {Key::Right, nullptr},
                              {Key::F, "f"}};
    for (const Stroke& s : strokes) {
        SCOPED_TRACE(std::string(engine::KeyName(s.key)));
        input.FeedKey(s.key, true);
        if (s.text != nullptr) {
            input.FeedText(s.text);
        }
        // Buttons and axes are read one frame after the press, then the key stays down for eight
        // more frames so that a leaked movement key would carry the character measurably away.
        world->Step(test::Frame);
        EXPECT_FALSE(input.GetButton("Jump"));
        EXPECT_FALSE(input.GetButton("Voice"));
        EXPECT_FALSE(input.GetButton("Fire3"));
        EXPECT_EQ(input.GetAxisRaw("Horizontal"), 0.0f);
        EXPECT_EQ(input.GetAxisRaw("Vertical"), 0.0f);
        world->StepFrames(8, test::Frame);
        input.FeedKey(s.key, false);
        world->Step(test::Frame);
    }
    EXPECT_EQ(chat->GetText(), "wasd vf");
    EXPECT_LT(glm::length(CharacterAt() - start), 0.05f)
        << "the character moved while the chat line was typed in";
    // Return sends the line and gives the keys back to the game.
    Type(Key::Return, nullptr);
    EXPECT_EQ(engine::ui::GetUi(*world).Focused(), nullptr);
    EXPECT_EQ(chat->GetText(), "");
    // The counterpart to the check above: W held for half a second has to move the character now,
    // which shows that it stood still earlier because of the focus and not because it was stuck.
    input.FeedKey(Key::W, true);
    world->StepFrames(30, test::Frame);
    input.FeedKey(Key::W, false);
    EXPECT_GT(glm::length(CharacterAt() - start), 0.5f);
}

TEST_F(RoomControls, TheControlsWindowOpensFromTheRoom) {
    engine::test::ExpectEveryButtonTakesAPress(*world, *world->FindByPath("RoomCanvas"));
    // Checked after the presses above, so the click below starts from a closed window.
    ASSERT_FALSE(world->FindByPath("RoomCanvas/ControlsHelp")->ActiveInHierarchy());
    Click(CentreOf("RoomCanvas/ControlsButton"));
    EXPECT_TRUE(world->FindByPath("RoomCanvas/ControlsHelp")->ActiveInHierarchy());
    EXPECT_EQ(
        engine::ui::DescribeWidget(world->FindByPath("RoomCanvas/ControlsHelp/Box/Rows/Look/Desk")).text,
        "drag with either mouse button");
    Click(CentreOf("RoomCanvas/ControlsHelp/Box/CloseButton"));
    EXPECT_FALSE(world->FindByPath("RoomCanvas/ControlsHelp")->ActiveInHierarchy());
}

TEST_F(RoomControls, AMouseAndKeyboardHideTheTouchControlsAndATouchBringsThemBack) {
    const auto alpha = [&](const char* path) { return engine::ui::GroupAlpha(*world->FindByPath(path)); };
    input.NoteDevice(engine::InputDevice::MouseKeyboard);
    world->Step(test::Frame);
    for (const char* path : {"Controls/Joystick", "Controls/Jump", "Controls/Voice", "Controls/Fire3"}) {
        EXPECT_EQ(alpha(path), 0.0f) << path;
    }
    // The joystick is at alpha 0 here but still has its place on the screen, so the first touch
    // can be aimed at it.
    const Vec2 stick = CentreOf("Controls/Joystick");
    input.NoteDevice(engine::InputDevice::Touch);
    input.FeedTouch(3, engine::TouchPhase::Began, stick);
    world->Step(test::Frame);
    // Screen y grows downwards, so 100 less is a push up and Vertical is expected to be positive.
    // The touch keeps id 3 from Began to Ended, which ties the three events to one finger.
    input.FeedTouch(3, engine::TouchPhase::Moved, stick + Vec2{0.0f, -100.0f});
    world->Step(test::Frame);
    EXPECT_EQ(alpha("Controls/Joystick"), 1.0f);
    EXPECT_GT(input.GetAxisRaw("Vertical"), 0.5f) << "the first touch lands on the joystick it brought back";
    input.FeedTouch(3, engine::TouchPhase::Ended, stick);
    world->Step(test::Frame);
}

}  // namespace
}  // namespace game

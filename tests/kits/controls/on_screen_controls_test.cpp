// on_screen_controls_test.cpp -- the joystick, look area and hold buttons feeding the virtual axes and
// buttons through real pointer input.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "engine/core/screen.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "kits/controls/on_screen_controls.h"
#include "tests/engine/core/test_world.h"

namespace controls {
namespace {

using engine::Vec2;
namespace ui = engine::ui;

// Each test gets a fresh fixture, so no held pointer, key or hidden control carries over from one
// test to the next. Member order matters: root and input are initialised from world, so world has
// to be declared before them.
class ControlsTest : public ::testing::Test {
protected:
    engine::World world{engine::test::TestSettings()};
    engine::Object& root = CreateOnScreenControls(world);
    engine::Input& input = engine::GetInput(world);

    // Advances the world by one sixtieth of a second. The tests feed input first and call this
    // afterwards, because axes and button edges are read as they stand after a step.
    void Frame() { world.Step(1.0f / 60.0f); }
    // The path must name an existing object that has a RectTransform: neither lookup is checked,
    // so a renamed widget crashes the test instead of failing an expectation. The result is in the
    // same screen pixels that the Feed calls take.
    Vec2 CentreOf(const char* path) {
        return world.FindByPath(path)->GetComponent<ui::RectTransform>()->ScreenRect().Center();
    }
};

TEST_F(ControlsTest, JoystickDragFeedsHorizontalAndVertical) {
    auto* stick = world.FindByPath("Controls/Joystick")->GetComponent<Joystick>();
    ASSERT_NE(stick, nullptr);
    const Vec2 c = CentreOf("Controls/Joystick");
    const float r = stick->Radius();
    // The expected axis values below rest on this radius: an offset of 55 pixels gives 55 / 110 =
    // 0.5, and the diagonal (-33, -44) gives -0.3 and, with y flipped to point up, 0.4.
    EXPECT_FLOAT_EQ(r, 110.0f);
    struct Case {
        const char* name;
        Vec2 offset;  // screen pixels from the centre, y down
        float h, v;
    } cases[] = {{"half right", {55, 0}, 0.5f, 0.0f},
                 {"full up", {0, -110}, 0.0f, 1.0f},
                 {"beyond the rim is clamped", {0, 500}, 0.0f, -1.0f},
                 {"diagonal", {-33, -44}, -0.3f, 0.4f}};
    // The finger lands exactly on the centre, so the offsets fed afterwards are the same whether
    // measured from the press or from the middle of the stick.
    input.FeedTouch(3, engine::TouchPhase::Began, c);
    Frame();
    EXPECT_TRUE(stick->IsHeld());
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Positions are absolute, not added to the previous one, so each case stands alone
        // although the finger never lifts between them.
        input.FeedTouch(3, engine::TouchPhase::Moved, c + k.offset);
        Frame();
        EXPECT_NEAR(input.GetAxis("Horizontal"), k.h, 1e-4f);
        EXPECT_NEAR(input.GetAxisRaw("Vertical"), k.v, 1e-4f);
    }
    const auto* knob = world.FindByPath("Controls/Joystick/Knob")->GetComponent<ui::RectTransform>();
    // The knob is still where the last case left it. That offset is 55 pixels long, inside the 110
    // pixel rim, so it shows unclamped; putting another case last would change the expected -33.
    EXPECT_NEAR(knob->AnchoredPosition().x, -33, 1e-3f);
    input.FeedTouch(3, engine::TouchPhase::Ended, c);
    Frame();
    EXPECT_FALSE(stick->IsHeld());
    EXPECT_FLOAT_EQ(input.GetAxis("Horizontal"), 0.0f);
    EXPECT_FLOAT_EQ(input.GetAxis("Vertical"), 0.0f);
    EXPECT_EQ(knob->AnchoredPosition(), Vec2{0.0f});
    // A stick that kept writing zero after its release would mask the keyboard, so a key has to
    // move the same axis here.
    input.FeedKey(engine::Key::D, true);
    Frame();
    EXPECT_GT(input.GetAxis("Horizontal"), 0.0f) << "keys drive the axis again once the stick is let go";
}

TEST_F(ControlsTest, ButtonsHoldTheirVirtualButtonsWhileTouched) {
    const Vec2 jump = CentreOf("Controls/Jump");
    input.FeedMouseButton(0, true, jump);
    Frame();
    EXPECT_TRUE(input.GetButtonDown("Jump"));
    // The second frame separates the edge from the hold: GetButtonDown is true for one frame only,
    // while GetButton lasts as long as the press.
    Frame();
    EXPECT_TRUE(input.GetButton("Jump"));
    EXPECT_FALSE(input.GetButtonDown("Jump"));
    // A second finger on Voice while Jump is held.
    input.FeedTouch(9, engine::TouchPhase::Began, CentreOf("Controls/Voice"));
    Frame();
    EXPECT_TRUE(input.GetButtonDown("Voice"));
    EXPECT_TRUE(input.GetButton("Jump"));
    // Only the mouse lets go. Voice belongs to finger 9 and must stay held, which shows that each
    // button follows its own pointer.
    input.FeedMouseButton(0, false, jump);
    Frame();
    EXPECT_TRUE(input.GetButtonUp("Jump"));
    EXPECT_TRUE(input.GetButton("Voice"));
    // Hiding the controls lets go of what they held.
    root.SetActive(false);
    // Finger 9 never sent Ended, so the release seen here can only come from the controls being
    // hidden.
    Frame();
    EXPECT_TRUE(input.GetButtonUp("Voice"));
    EXPECT_FALSE(input.GetButton("Fire3"));
}

TEST_F(ControlsTest, LookAreaTurnsTheViewAndTheJoystickFingerDoesNot) {
    const engine::Screen& screen = world.ClassState<engine::Screen>();
    const Vec2 start{static_cast<float>(screen.width) * 0.75f, 200};
    input.FeedTouch(1, engine::TouchPhase::Began, start);
    input.FeedTouch(2, engine::TouchPhase::Began, CentreOf("Controls/Joystick"));
    Frame();
    // The look axes give 0.1 per pixel with y flipped: (40, -20) becomes 4.0 and 2.0. The joystick
    // finger moves 50 pixels in the same frame, so if it leaked into the look, Touch X would not
    // stay at 4.0.
    input.FeedTouch(1, engine::TouchPhase::Moved, start + Vec2{40, -20});
    input.FeedTouch(2, engine::TouchPhase::Moved, CentreOf("Controls/Joystick") + Vec2{50, 0});
    Frame();
    EXPECT_NEAR(input.GetAxis("Touch X"), 4.0f, 1e-4f);
    EXPECT_NEAR(input.GetAxis("Touch Y"), 2.0f, 1e-4f);
    EXPECT_GT(input.GetAxis("Horizontal"), 0.0f);
    Frame();
    EXPECT_FLOAT_EQ(input.GetAxis("Touch X"), 0.0f) << "look is movement of this frame only";
}

TEST_F(ControlsTest, MouseButtonsOutsideTheWidgetsHoldFireAndAim) {
    const engine::Screen& screen = world.ClassState<engine::Screen>();
    const float w = static_cast<float>(screen.width);
    struct Case {
        const char* name;
        int mouseButton;
        Vec2 at;
        const char* held;  // the virtual button held, or null
    };
    const Case cases[] = {
        {"left on the bare left half", 0, {w * 0.25f, 200}, FireButtonName},
        {"left on the look area", 0, {w * 0.75f, 200}, FireButtonName},
        {"right on the look area", 1, {w * 0.75f, 200}, AimButtonName},
        {"left on the jump button", 0, CentreOf("Controls/Jump"), nullptr},
        {"left on the joystick", 0, CentreOf("Controls/Joystick"), nullptr},
        {"right on the voice button", 1, CentreOf("Controls/Voice"), nullptr},
        {"middle", 2, {w * 0.25f, 200}, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        input.FeedMouseMove(k.at);
        input.FeedMouseButton(k.mouseButton, true, k.at);
        Frame();  // down in the frame of the click
        for (const char* name : {FireButtonName, AimButtonName}) {
            // Compares the text of the names, not their addresses. With a null held, both buttons
            // are expected to stay up; otherwise exactly the named one goes down and the other
            // must not.
            const bool want = k.held != nullptr && std::string_view(k.held) == name;
            EXPECT_EQ(input.GetButtonDown(name), want) << name;
        }
        Frame();
        if (k.held != nullptr) {
            EXPECT_TRUE(input.GetButton(k.held));
            EXPECT_FALSE(input.GetButtonDown(k.held));
        }
        input.FeedMouseButton(k.mouseButton, false, k.at);
        Frame();
        if (k.held != nullptr) {
            EXPECT_TRUE(input.GetButtonUp(k.held));
        }
        EXPECT_FALSE(input.GetButton(FireButtonName));
        EXPECT_FALSE(input.GetButton(AimButtonName));
        // Lets the release edge pass, so the next case starts with no button going up or down.
        Frame();
    }

    // F fires as well; hiding the controls lets go of a held mouse button.
    input.FeedKey(engine::Key::F, true);
    Frame();
    EXPECT_TRUE(input.GetButtonDown(FireButtonName));
    input.FeedKey(engine::Key::F, false);
    Frame();
    EXPECT_TRUE(input.GetButtonUp(FireButtonName));
    input.FeedMouseButton(1, true, Vec2{w * 0.25f, 200});
    Frame();
    // Stops here if aim was never held, since the check after hiding would then pass without
    // proving anything.
    ASSERT_TRUE(input.GetButton(AimButtonName));
    root.SetActive(false);
    Frame();
    EXPECT_FALSE(input.GetButton(AimButtonName));
}

// What turns the camera: a press anywhere the other widgets leave free, by a finger, the left or the right
// mouse button, holds the look area from the press to the release; a press on a widget does not.
TEST_F(ControlsTest, EveryPointerHoldsTheLookAreaAnywhereTheWidgetsLeaveFree) {
    auto* look = world.FindByPath("Controls/Look")->GetComponent<TouchLookArea>();
    ASSERT_NE(look, nullptr);
    std::vector<bool> touched;
    look->OnTouched().Subscribe([&](bool t) { touched.push_back(t); });
    struct Case {
        const char* name;
        int mouseButton;  // -1: a finger
        Vec2 at;
        bool looks;
    };
    const Case cases[] = {
        {"finger, right half", -1, {960, 300}, true},
        {"finger, left half", -1, {300, 200}, true},
        {"left button, right half", 0, {960, 300}, true},
        {"left button, left half", 0, {300, 200}, true},
        {"right button, right half", 1, {960, 300}, true},
        {"right button, left half", 1, {300, 200}, true},
        {"finger on the joystick", -1, CentreOf("Controls/Joystick"), false},
        {"right button on the jump button", 1, CentreOf("Controls/Jump"), false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The subscription lasts for the whole test, so the list is emptied to hold just this
        // case's events.
        touched.clear();
        const auto press = [&](bool down, Vec2 at) {
            if (k.mouseButton < 0) {
                input.FeedTouch(4, down ? engine::TouchPhase::Began : engine::TouchPhase::Ended, at);
            } else {
                input.FeedMouseMove(at);
                input.FeedMouseButton(k.mouseButton, down, at);
            }
        };
        press(true, k.at);
        Frame();
        EXPECT_EQ(look->IsTouched(), k.looks);
        // At 0.1 per pixel, with y flipped, this drag of (30, 10) reads as 3.0 and -1.0.
        const Vec2 to = k.at + Vec2{30, 10};
        if (k.mouseButton < 0) {
            input.FeedTouch(4, engine::TouchPhase::Moved, to);
        } else {
            input.FeedMouseMove(to);
        }
        Frame();
        if (k.looks) {
            EXPECT_NEAR(input.GetAxis("Touch X"), 3.0f, 1e-4f);
            EXPECT_NEAR(input.GetAxis("Touch Y"), -1.0f, 1e-4f);
        } else {
            EXPECT_EQ(input.GetAxis("Touch X"), 0.0f);
        }
        press(false, to);
        Frame();
        Frame();
        EXPECT_FALSE(look->IsTouched());
        // One true and one false per press: the event fires on changes, not on every frame held,
        // and a press on a widget fires none.
        EXPECT_EQ(touched, (k.looks ? std::vector<bool>{true, false} : std::vector<bool>{}));
    }
    // Hidden with a finger on it, the area lets go.
    input.FeedTouch(5, engine::TouchPhase::Began, {960, 300});
    Frame();
    ASSERT_TRUE(look->IsTouched());
    root.SetActive(false);
    // No frame runs in between, so the area has to let go within SetActive itself.
    EXPECT_FALSE(look->IsTouched());
    EXPECT_EQ(touched.back(), false);
}

TEST_F(ControlsTest, TouchOnlyWidgetsHideWhileTheMouseAndKeyboardAreInUse) {
    const char* touchOnly[] = {"Controls/Joystick", "Controls/Jump", "Controls/Voice", "Controls/Fire3"};
    const Vec2 jump = CentreOf("Controls/Jump");
    // Visibility is judged by group alpha, not by whether the object is active.
    const auto shown = [&](const char* path) { return ui::GroupAlpha(*world.FindByPath(path)) > 0.0f; };
    for (const char* path : touchOnly) {
        EXPECT_TRUE(shown(path)) << path << " before any device is known";
    }
    input.NoteDevice(engine::InputDevice::MouseKeyboard);
    Frame();
    for (const char* path : touchOnly) {
        EXPECT_FALSE(shown(path)) << path;
    }
    EXPECT_TRUE(world.FindByPath("Controls/Look")->ActiveInHierarchy());
    // A click where the jump button was turns the view and jumps no more.
    input.FeedMouseMove(jump);
    input.FeedMouseButton(0, true, jump);
    Frame();
    EXPECT_FALSE(input.GetButton("Jump"));
    EXPECT_TRUE(world.FindByPath("Controls/Look")->GetComponent<TouchLookArea>()->IsTouched());
    input.FeedMouseButton(0, false, jump);
    Frame();
    // The first touch brings them back, in time for that touch to press the button.
    input.NoteDevice(engine::InputDevice::Touch);
    // Fed before the same step as the device change, so the button must be shown again and take
    // the press within one frame.
    input.FeedTouch(2, engine::TouchPhase::Began, jump);
    Frame();
    for (const char* path : touchOnly) {
        EXPECT_TRUE(shown(path)) << path;
    }
    EXPECT_TRUE(input.GetButtonDown("Jump"));
}

TEST_F(ControlsTest, TheWalkButtonSaysWhatItDoes) {
    const auto* label = world.FindByPath("Controls/Fire3/Label")->GetComponent<ui::Text>();
    ASSERT_NE(label, nullptr);
    // Only the caption reads Walk; the virtual button it holds keeps the name Fire3.
    EXPECT_EQ(label->GetText(), "Walk");
    input.FeedTouch(1, engine::TouchPhase::Began, CentreOf("Controls/Fire3"));
    Frame();
    EXPECT_TRUE(input.GetButton("Fire3"));
}

}  // namespace
}  // namespace controls

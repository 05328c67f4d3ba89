// sdl_input_test.cpp -- the SDL adapter: which device each event reports, and the mouse standing in for a
// finger (the fingers SDL makes of it are fed as touches, the mouse's own events are ignored).
#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/input/sdl_input.h"
#include "tests/engine/core/test_world.h"

namespace engine {
namespace {

// Builds SDL events by hand, passes them to HandleSdlEvent and, after a frame, reads touches,
// mouse state and active device from Input. One mouse action can arrive twice, as a mouse event
// and as a finger event marked SDL_MOUSE_TOUCHID, and the tests check that only one of the two is
// kept. SetSdlMouseAsTouch chooses which, and is called before the events are sent. The event
// builders zero the whole event and fill in only a few fields.
SDL_Event MouseButton(bool down, int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.which = which;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// The default 0 for which stands for an ordinary mouse; SDL_TOUCH_MOUSEID would mark one that SDL
// derives from a finger.
SDL_Event MouseMotion(int x, int y, Uint32 which = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

// SDL gives finger positions as fractions of the window, not pixels. The finger id is fixed at 0,
// so two fingers differ only by their device id.
SDL_Event Finger(Uint32 type, SDL_TouchID device, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = device;
    e.tfinger.fingerId = 0;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// Sets only the scancode, the physical key; the keycode stays 0.
SDL_Event KeyEvent(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    return e;
}

class SdlInput : public ::testing::Test {
protected:
    World world{test::TestSettings()};
    Input& input = GetInput(world);
    void Frame() { world.Step(1.0f / 60.0f); }
    // A press at (640, 360), a move to (740, 360) and the release, from the mouse and from the finger SDL
    // makes of it (with the mouse-to-touch hint), as SDL sends them.
    void MouseDragWithItsFinger() {
        HandleSdlEvent(world, MouseMotion(640, 360));
        HandleSdlEvent(world, MouseButton(true, 640, 360));
        HandleSdlEvent(world, Finger(SDL_FINGERDOWN, SDL_MOUSE_TOUCHID, 0.5f, 0.5f));
        // A frame between press and move keeps them apart: the touch is Began in this one and
        // Moved, with its own delta, in the next.
        Frame();
        HandleSdlEvent(world, MouseMotion(740, 360));
        // Dividing by 1280 turns pixel 740 into a fraction; it reads back as 740 when the window
        // is 1280 wide.
        HandleSdlEvent(world, Finger(SDL_FINGERMOTION, SDL_MOUSE_TOUCHID, 740.0f / 1280.0f, 0.5f));
        Frame();
    }
};

TEST_F(SdlInput, TheMouseIsTheMouseUnlessItStandsInForAFinger) {
    MouseDragWithItsFinger();
    EXPECT_TRUE(input.Touches().empty()) << "the mouse's finger is the mouse itself";
    // The drag ends with the button still down, so it must read as held.
    EXPECT_TRUE(input.GetMouseButton(0));
    EXPECT_EQ(input.MousePosition(), (Vec2{740.0f, 360.0f}));
    EXPECT_EQ(input.ActiveDevice(), InputDevice::MouseKeyboard);
}

TEST_F(SdlInput, WithTheMouseAsAFingerOnlyTheFingerArrives) {
    // Set before the drag, so that press and move are both judged under the same rule.
    SetSdlMouseAsTouch(world, true);
    MouseDragWithItsFinger();
    EXPECT_FALSE(input.GetMouseButton(0));
    // The mouse events are dropped whole: even the position stays at its starting zero.
    EXPECT_EQ(input.MousePosition(), Vec2{0.0f});
    ASSERT_EQ(input.Touches().size(), 1u);
    EXPECT_EQ(input.Touches()[0].phase, TouchPhase::Moved);
    EXPECT_NEAR(input.Touches()[0].position.x, 740.0f, 1e-3f);
    // 740 - 640: only the second frame's move counts.
    EXPECT_NEAR(input.Touches()[0].deltaPosition.x, 100.0f, 1e-3f);
    EXPECT_EQ(input.ActiveDevice(), InputDevice::Touch);
    // Both halves of the release are sent, as for the press; it is the finger's that ends the
    // touch.
    HandleSdlEvent(world, MouseButton(false, 740, 360));
    HandleSdlEvent(world, Finger(SDL_FINGERUP, SDL_MOUSE_TOUCHID, 740.0f / 1280.0f, 0.5f));
    Frame();
    ASSERT_EQ(input.Touches().size(), 1u);
    EXPECT_EQ(input.Touches()[0].phase, TouchPhase::Ended);
}

TEST_F(SdlInput, EachEventReportsItsDevice) {
    struct Case {
        const char* name;
        SDL_Event event;
        InputDevice device;
    };
    // The rows share one world and run in order, mostly switching device so that a pass is not
    // just the previous answer left over. The mouse made from a finger follows a finger on
    // purpose: it must leave Touch active.
    const Case cases[] = {
        {"a finger", Finger(SDL_FINGERDOWN, 3, 0.2f, 0.2f), InputDevice::Touch},
        {"the mouse moving", MouseMotion(10, 10), InputDevice::MouseKeyboard},
        {"a finger", Finger(SDL_FINGERUP, 3, 0.2f, 0.2f), InputDevice::Touch},
        {"a key", KeyEvent(SDL_SCANCODE_W, true), InputDevice::MouseKeyboard},
        {"a finger", Finger(SDL_FINGERDOWN, 3, 0.2f, 0.2f), InputDevice::Touch},
        {"the mouse SDL makes of a finger", MouseButton(true, 10, 10, SDL_TOUCH_MOUSEID), InputDevice::Touch},
        {"the mouse button", MouseButton(true, 10, 10), InputDevice::MouseKeyboard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandleSdlEvent(world, c.event);
        Frame();
        EXPECT_EQ(input.ActiveDevice(), c.device);
    }
    // Keys typed into a field may come from an on-screen keyboard.
    HandleSdlEvent(world, Finger(SDL_FINGERDOWN, 4, 0.2f, 0.2f));
    Frame();
    input.BeginTextInput();
    // With a field active the key says nothing about the device, so Touch from the finger before
    // it must remain.
    HandleSdlEvent(world, KeyEvent(SDL_SCANCODE_A, true));
    Frame();
    EXPECT_EQ(input.ActiveDevice(), InputDevice::Touch);
}

}  // namespace
}  // namespace engine

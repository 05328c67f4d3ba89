// sdl_input.cpp -- translation of SDL2 events into Input feeds; the only file of the input layer that sees
// SDL.
#include "engine/input/sdl_input.h"

#include <SDL.h>

#include "engine/core/screen.h"
#include "engine/core/world.h"
#include "engine/input/input.h"

namespace engine {

namespace {

// Turns each SDL event into calls on the world's Input, which receives engine keys, text, mouse
// and touch data and a note of the device in use. HandleSdlEvent first makes sure the world is
// attached, then switches on the event type, using FromScancode and MouseButtonIndex to translate
// codes. The attached flag and the mouse-as-touch choice are kept per world in SdlAttached. That
// choice decides whether a mouse action goes in through the mouse branches or the finger branch.
// Input calls back into SDL through the text input handler installed on attaching.
Key FromScancode(SDL_Scancode code) {
    // The offset arithmetic needs Key::A to Key::Z to be consecutive and in alphabetical order, as
    // SDL's codes are: D lies 3 after A, so it becomes Key::A + 3.
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) {
        return static_cast<Key>(static_cast<int>(Key::A) + (code - SDL_SCANCODE_A));
    }
    // SDL places 0 after 9, not before 1, so 0 is left to the switch below.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) {
        return static_cast<Key>(static_cast<int>(Key::Num1) + (code - SDL_SCANCODE_1));
    }
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) {
        return static_cast<Key>(static_cast<int>(Key::F1) + (code - SDL_SCANCODE_F1));
    }
    switch (code) {
        case SDL_SCANCODE_0:
            return Key::Num0;
        case SDL_SCANCODE_SPACE:
            return Key::Space;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return Key::Return;
        case SDL_SCANCODE_ESCAPE:
        case SDL_SCANCODE_AC_BACK:
            return Key::Escape;  // the Android back key arrives as AC_BACK
        case SDL_SCANCODE_BACKSPACE:
            return Key::Backspace;
        case SDL_SCANCODE_TAB:
            return Key::Tab;
        case SDL_SCANCODE_DELETE:
            return Key::Delete;
        case SDL_SCANCODE_HOME:
            return Key::Home;
        case SDL_SCANCODE_END:
            return Key::End;
        case SDL_SCANCODE_LEFT:
            return Key::Left;
        case SDL_SCANCODE_RIGHT:
            return Key::Right;
        case SDL_SCANCODE_UP:
            return Key::Up;
        case SDL_SCANCODE_DOWN:
            return Key::Down;
        case SDL_SCANCODE_LSHIFT:
            return Key::LeftShift;
        case SDL_SCANCODE_RSHIFT:
            return Key::RightShift;
        case SDL_SCANCODE_LCTRL:
            return Key::LeftCtrl;
        case SDL_SCANCODE_RCTRL:
            return Key::RightCtrl;
        case SDL_SCANCODE_LALT:
            return Key::LeftAlt;
        case SDL_SCANCODE_RALT:
            return Key::RightAlt;
        default:
            return Key::None;
    }
}

// SDL numbers the middle button before the right one, so the index can't be had by subtraction.
// Other buttons, such as the side ones, give -1, which HandleSdlEvent passes on unchanged.
int MouseButtonIndex(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT:
            return 0;
        case SDL_BUTTON_RIGHT:
            return 1;
        case SDL_BUTTON_MIDDLE:
            return 2;
        default:
            return -1;
    }
}

struct SdlAttached {
    bool attached = false;
    bool mouseAsTouch = false;
};

}  // namespace

void AttachSdlInput(World& world) {
    auto& state = world.ClassState<SdlAttached>();
    // HandleSdlEvent comes through here for every event; without this return, the startup guess
    // below would keep replacing the device noted from real use.
    if (state.attached) {
        return;
    }
    state.attached = true;
    GetInput(world).NoteDevice(
        state.mouseAsTouch || SDL_GetNumTouchDevices() > 0 ? InputDevice::Touch : InputDevice::MouseKeyboard);
    GetInput(world).SetTextInputHandler([](bool active, Vec4 rect) {
        if (active) {
            // The Vec4 holds x, y, width and height; the casts drop fractions, so a width of 200.7
            // becomes 200.
            SDL_Rect r{static_cast<int>(rect.x), static_cast<int>(rect.y), static_cast<int>(rect.z),
                       static_cast<int>(rect.w)};
            // Set before starting, so that SDL already knows the field's area when the on-screen
            // keyboard opens.
            SDL_SetTextInputRect(&r);
            SDL_StartTextInput();
        } else {
            SDL_StopTextInput();
        }
    });
}

void SetSdlMouseAsTouch(World& world, bool on) {
    auto& state = world.ClassState<SdlAttached>();
    state.mouseAsTouch = on;
    // Switching off reports no device; the next mouse movement, button or key event can do that.
    if (on) {
        GetInput(world).NoteDevice(InputDevice::Touch);
    }
}

void HandleSdlEvent(World& world, const SDL_Event& event) {
    // Must precede the switch: the device noted for this event then overrides the guess made on
    // attaching.
    AttachSdlInput(world);
    Input& input = GetInput(world);
    const Screen& screen = world.ClassState<Screen>();
    const bool mouseAsTouch = world.ClassState<SdlAttached>().mouseAsTouch;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // SDL repeats key-down events while a key is held; only the first is fed as a press.
            // Repeated characters still arrive through SDL_TEXTINPUT.
            if (event.key.repeat == 0) {
                input.FeedKey(FromScancode(event.key.keysym.scancode), event.type == SDL_KEYDOWN);
                // Typing into a field may come from an on-screen keyboard: that is no sign of a desk.
                if (!input.TextInputActive()) {
                    input.NoteDevice(InputDevice::MouseKeyboard);
                }
            }
            break;
        case SDL_TEXTINPUT:
            input.FeedText(event.text.text);
            break;
        case SDL_MOUSEMOTION:
            // Touches come as finger events too.
            if (event.motion.which != SDL_TOUCH_MOUSEID && !mouseAsTouch) {
                input.FeedMouseMove(
                    Vec2{static_cast<float>(event.motion.x), static_cast<float>(event.motion.y)});
                input.NoteDevice(InputDevice::MouseKeyboard);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // SDL_TOUCH_MOUSEID marks mouse events that SDL made from a finger; feeding them too
            // would count one tap twice.
            if (event.button.which != SDL_TOUCH_MOUSEID && !mouseAsTouch) {
                input.FeedMouseButton(
                    MouseButtonIndex(event.button.button), event.type == SDL_MOUSEBUTTONDOWN,
                    Vec2{static_cast<float>(event.button.x), static_cast<float>(event.button.y)});
                input.NoteDevice(InputDevice::MouseKeyboard);
            }
            break;
        case SDL_MOUSEWHEEL:
            if (event.wheel.which != SDL_TOUCH_MOUSEID && !mouseAsTouch) {
                // preciseY keeps the fractions of a step that smooth wheels and touchpads report.
                input.FeedMouseWheel(event.wheel.preciseY);
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            if (event.tfinger.touchId == SDL_MOUSE_TOUCHID && !mouseAsTouch) {
                break;  // the mouse, already fed as the mouse
            }
            input.NoteDevice(InputDevice::Touch);
            const TouchPhase phase = event.type == SDL_FINGERDOWN ? TouchPhase::Began
                                     : event.type == SDL_FINGERUP ? TouchPhase::Ended
                                                                  : TouchPhase::Moved;
            // Finger positions are 0..1 of the window.
            const Vec2 position{event.tfinger.x * static_cast<float>(screen.width),
                                event.tfinger.y * static_cast<float>(screen.height)};
            // For example, x = 0.25 in a window 1280 wide gives 320. The finger id links the
            // began, moved and ended phases of one touch.
            input.FeedTouch(static_cast<PointerId>(event.tfinger.fingerId), phase, position);
            break;
        }
        case SDL_WINDOWEVENT:
            // Keys or buttons let go while another window has focus may send no release here, and
            // would otherwise stay held.
            if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                input.ReleaseAll();
            }
            break;
        default:
            break;
    }
}

}  // namespace engine

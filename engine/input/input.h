// input.h -- the virtual input layer: named axes and buttons, keys, mouse and touches, fed by devices,
// on-screen controls or scripts, latched once per frame in the input phase.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/event.h"
#include "engine/math/math.h"

namespace engine {

class World;

enum class Key {
    None,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    Space,
    Return,
    Escape,
    Backspace,
    Tab,
    Delete,
    Home,
    End,
    Left,
    Right,
    Up,
    Down,
    LeftShift,
    RightShift,
    LeftCtrl,
    RightCtrl,
    LeftAlt,
    RightAlt,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Count
};

/// "Escape", "A", "Space", ...; Key::None for an unknown name.
Key KeyFromName(std::string_view name);
std::string_view KeyName(Key key);

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

/// Identifies a pointer: the mouse, or a touch finger.
using PointerId = std::int64_t;
constexpr PointerId MousePointer = -1;

struct Touch {
    PointerId id = 0;
    /// Pixels, y from the top of the surface.
    Vec2 position{0.0f};
    /// Movement since the previous frame, pixels.
    Vec2 deltaPosition{0.0f};
    TouchPhase phase = TouchPhase::Began;
};

/// The kind of device the player uses now, as the device adapter reports it.
enum class InputDevice { Unknown, Touch, MouseKeyboard };

/// Smoothing of an axis fed by digital sources (keys); analog sources (joystick, script) are not smoothed.
struct AxisSettings {
    /// Units per second towards the target.
    float sensitivity = 3.0f;
    /// Units per second back to zero when no key is held.
    float gravity = 3.0f;
    /// Jump to zero first when the direction reverses.
    bool snap = true;
};

/// Per-world input state (see GetInput). Readers use GetAxis/GetButton/GetKey...; feeders (device adapters,
/// on-screen controls, scripts, tests) use the Feed*/Set*/Press* calls. Down/up flags are true for exactly
/// one frame: the frame whose input phase first sees the change.
class Input {
public:
    Input();

    // ---- reading ----
    /// Smoothed value in -1..1 (pointer axes "Touch X"/"Touch Y": movement this frame, unbounded).
    float GetAxis(std::string_view name) const;
    /// Unsmoothed value: script override, else on-screen/analog value, else keys (-1, 0 or 1).
    float GetAxisRaw(std::string_view name) const;
    bool GetButton(std::string_view name) const;
    bool GetButtonDown(std::string_view name) const;
    bool GetButtonUp(std::string_view name) const;
    /// Keys as the game sees them: while a text field has the keyboard (TextInputActive) every key belongs to
    /// it, and a key pressed or held then stays away from the game until it is released.
    bool GetKey(Key key) const;
    bool GetKeyDown(Key key) const;
    bool GetKeyUp(Key key) const;
    /// A key went down this frame, also while a text field has the keyboard: the field's own editing keys.
    bool GetTextKeyDown(Key key) const;
    /// Any key or button went down this frame.
    bool AnyKeyDown() const;

    /// Pixels, y from the top.
    Vec2 MousePosition() const { return m_mousePosition; }
    /// Mouse movement since the previous frame, pixels.
    Vec2 MouseDelta() const { return m_mouseDelta; }
    /// button 0 left, 1 right, 2 middle.
    bool GetMouseButton(int button) const;
    bool GetMouseButtonDown(int button) const;
    bool GetMouseButtonUp(int button) const;
    float MouseScroll() const { return m_scroll; }
    /// Touches of this frame; ended ones are reported for one frame. Valid until the next input phase.
    const std::vector<Touch>& Touches() const { return m_touches; }
    const Touch* FindTouch(PointerId id) const;

    /// Text typed since the previous frame (UTF-8), for the focused input field.
    const std::string& TextThisFrame() const { return m_text; }
    bool TextInputActive() const { return m_textInputActive; }

    // ---- feeding from devices (between frames) ----
    void FeedKey(Key key, bool down);
    void FeedMouseMove(Vec2 position);
    void FeedMouseButton(int button, bool down, Vec2 position);
    void FeedMouseWheel(float amount);
    void FeedTouch(PointerId id, TouchPhase phase, Vec2 position);
    void FeedText(std::string_view utf8);
    /// Releases everything held (window lost focus).
    void ReleaseAll();
    /// The device an event came from (device adapters); the latest one counts from the next Update.
    void NoteDevice(InputDevice device);
    /// The device the player used last; Unknown until an adapter reports one.
    InputDevice ActiveDevice() const { return m_device; }
    /// Raised in the input phase, before the UI's dispatch, when the active device changes.
    Event<InputDevice>& OnDeviceChanged() { return m_onDeviceChanged; }

    // ---- feeding from controls and scripts ----
    /// Analog value held until changed (on-screen joystick). 0 hands the axis back to the keys.
    void SetVirtualAxis(std::string_view name, float value);
    /// Adds to the axis for the current frame only (look drags); cleared at the next input phase.
    void AddAxisDelta(std::string_view name, float delta);
    /// Script or test value that wins over every other source until cleared.
    void SetAxisOverride(std::string_view name, float value);
    void ClearAxisOverride(std::string_view name);
    /// Holds a virtual button; presses nest (each press needs its release). Between frames a press counts
    /// from the next frame (a press and release still give one frame down and one frame up); during a frame's
    /// input phase (UI dispatch) it counts at once.
    void PressButton(std::string_view name);
    void ReleaseButton(std::string_view name);
    /// Presses a key now and releases it one frame later (scripts).
    void TapKey(Key key);
    /// Maps a key to a virtual button (Space -> "Jump", V -> "Voice", Left Shift -> "Fire3" are preset).
    void BindButton(std::string_view name, Key key);
    void SetAxisSettings(std::string_view name, AxisSettings settings);

    /// A pointer pressed on a UI element: its drags do not turn the view ("Touch X"/"Touch Y").
    void ClaimPointer(PointerId id);
    bool IsPointerClaimed(PointerId id) const { return m_claimed.count(id) != 0; }
    /// Multiplies pointer drags (pixels) into "Touch X"/"Touch Y".
    void SetLookScale(float scale) { m_lookScale = scale; }

    /// Text input for input fields; the device adapter shows the on-screen keyboard. rect: pixels, y from
    /// top.
    void BeginTextInput(Vec4 rect = Vec4{0.0f});
    void EndTextInput();
    using TextInputHandler = std::function<void(bool active, Vec4 rect)>;
    void SetTextInputHandler(TextInputHandler handler) { m_textInputHandler = std::move(handler); }

    /// Latches the fed state into this frame's state; run by the input phase hook (dt: unscaled seconds).
    void Update(float dt);
    /// Marks the end of the frame (end-of-frame hook); presses from now on count from the next Update.
    void EndFrame() { m_inFrame = false; }
    std::uint64_t FrameCount() const { return m_frame; }

private:
    struct KeyState {
        bool raw = false;           // device state now
        bool pressedSince = false;  // went down since the last update
        bool releaseDeferred = false;
        bool held = false;  // latched
        bool down = false;
        bool up = false;
        bool typed = false;  // pressed or held while a text field had the keyboard, not yet released
    };
    struct ButtonState {
        int holds = 0;
        bool tapped = false;  // pressed and released between two updates
        bool held = false;
        bool down = false;
        bool up = false;
        std::vector<Key> keys;
    };
    struct AxisState {
        AxisSettings settings;
        std::vector<Key> negative, positive;
        float smoothed = 0.0f;
        float virtualValue = 0.0f;
        float frameDelta = 0.0f;    // latched for this frame
        float pendingDelta = 0.0f;  // fed for the next frame
        std::optional<float> override;
        bool pointerAxis = false;
    };
    struct PointerState {
        Vec2 position{0.0f};
        Vec2 lastPosition{0.0f};
        TouchPhase phase = TouchPhase::Began;
        bool ended = false;
        bool canceled = false;
        bool reported = false;
        bool endReported = false;
    };

    AxisState& Axis(std::string_view name);
    const AxisState* FindAxis(std::string_view name) const;
    ButtonState& Button(std::string_view name);
    const ButtonState* FindButton(std::string_view name) const;
    float KeyAxis(const AxisState& a) const;

    KeyState m_keys[static_cast<int>(Key::Count)];
    std::map<std::string, AxisState, std::less<>> m_axes;
    std::map<std::string, ButtonState, std::less<>> m_buttons;

    Vec2 m_mousePosition{0.0f};
    Vec2 m_mouseFedPosition{0.0f};
    Vec2 m_mouseLastPosition{0.0f};
    Vec2 m_mouseDelta{0.0f};
    KeyState m_mouseButtons[3];
    float m_scroll = 0.0f;
    float m_pendingScroll = 0.0f;
    std::map<PointerId, PointerState> m_pointers;  // touches being fed
    std::vector<Touch> m_touches;
    std::set<PointerId> m_claimed;
    float m_lookScale = 0.1f;

    std::string m_text;
    std::string m_pendingText;
    bool m_textInputActive = false;
    TextInputHandler m_textInputHandler;
    InputDevice m_device = InputDevice::Unknown;
    InputDevice m_fedDevice = InputDevice::Unknown;
    Event<InputDevice> m_onDeviceChanged;
    std::vector<Key> m_tapRelease;
    std::uint64_t m_frame = 0;
    // Between Update and the end of the frame: button presses from UI dispatch count for this frame.
    bool m_inFrame = false;
};

/// The world's input service, created (with its input phase hook) on first use.
Input& GetInput(World& world);

}  // namespace engine

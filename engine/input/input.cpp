// input.cpp -- latching of fed device state into per-frame state, virtual axes and buttons.
#include "engine/input/input.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/core/world.h"

namespace engine {

namespace {

// Turns device events and script calls into input state that holds steady for a frame. Feed calls
// only record raw or pending values; Update latches them into held, down and up flags, touches,
// text and axes. Its steps build on each other: keys come before buttons and axes, which read them
// through GetKey. GetInput creates the service on first use and hooks Update and EndFrame into the
// world's frame. Between those two, button presses and releases act at once instead of waiting for
// the next Update. KeyNames is indexed by a key's value, so it must keep the enum's order.
constexpr std::array<std::string_view, static_cast<int>(Key::Count)> KeyNames = {
    "None",     "A",     "B",      "C",      "D",         "E",          "F",        "G",         "H",
    "I",        "J",     "K",      "L",      "M",         "N",          "O",        "P",         "Q",
    "R",        "S",     "T",      "U",      "V",         "W",          "X",        "Y",         "Z",
    "0",        "1",     "2",      "3",      "4",         "5",          "6",        "7",         "8",
    "9",        "Space", "Return", "Escape", "Backspace", "Tab",        "Delete",   "Home",      "End",
    "Left",     "Right", "Up",     "Down",   "LeftShift", "RightShift", "LeftCtrl", "RightCtrl", "LeftAlt",
    "RightAlt", "F1",    "F2",     "F3",     "F4",        "F5",         "F6",       "F7",        "F8",
    "F9",       "F10",   "F11",    "F12"};

// The size check comes first because std::equal reads as many characters from b as a has. The
// casts matter because tolower is undefined for negative char values, which UTF-8 bytes can be.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Latches one key-like state: a press and release between two updates still gives one frame held and down,
// and the up in the frame after.
void Latch(bool& held, bool& down, bool& up, bool raw, bool& pressedSince, bool& releaseDeferred) {
    // Down and up come from comparing the new held with the previous one, so it has to be saved
    // before held is overwritten.
    const bool wasHeld = held;
    if (releaseDeferred) {
        releaseDeferred = false;
        held = raw || pressedSince;
    } else {
        held = raw || pressedSince;
        // Example: pressed and released before update 1, so raw is false and pressedSince true.
        // Update 1 gives held and down; update 2 finds both false and gives up.
        if (pressedSince && !raw) {
            releaseDeferred = true;  // the up comes next frame
        }
    }
    down = held && !wasHeld;
    up = !held && wasHeld;
    pressedSince = false;
}

}  // namespace

// Starts at 1 because "None" needs no match: it falls through to Key::None like an unknown name.
// The aliases below work one way only; KeyName gives "Return" and "Escape" back.
Key KeyFromName(std::string_view name) {
    for (int i = 1; i < static_cast<int>(Key::Count); ++i) {
        if (EqualsIgnoreCase(KeyNames[static_cast<std::size_t>(i)], name)) {
            return static_cast<Key>(i);
        }
    }
    if (EqualsIgnoreCase(name, "Enter")) {
        return Key::Return;
    }
    if (EqualsIgnoreCase(name, "Back")) {
        return Key::Escape;
    }
    return Key::None;
}

std::string_view KeyName(Key key) {
    const int i = static_cast<int>(key);
    return i >= 0 && i < static_cast<int>(Key::Count) ? KeyNames[static_cast<std::size_t>(i)] : "None";
}

// Presets the axes and buttons. The two pointer axes have no keys; Update fills them from drags.
Input::Input() {
    AxisState& h = Axis("Horizontal");
    h.negative = {Key::A, Key::Left};
    h.positive = {Key::D, Key::Right};
    AxisState& v = Axis("Vertical");
    v.negative = {Key::S, Key::Down};
    v.positive = {Key::W, Key::Up};
    Axis("Touch X").pointerAxis = true;
    Axis("Touch Y").pointerAxis = true;
    BindButton("Jump", Key::Space);
    BindButton("Voice", Key::V);
    BindButton("Fire3", Key::LeftShift);
}

// Creates the axis on first use, so setters accept names nobody has set up; such an axis has no
// keys and rests at 0. The reference stays valid as more axes are added, since map nodes do not
// move.
Input::AxisState& Input::Axis(std::string_view name) {
    auto it = m_axes.find(name);
    if (it == m_axes.end()) {
        it = m_axes.emplace(std::string(name), AxisState{}).first;
    }
    return it->second;
}

// Readers come through here, so asking for an unknown name adds nothing to the map.
const Input::AxisState* Input::FindAxis(std::string_view name) const {
    const auto it = m_axes.find(name);
    return it == m_axes.end() ? nullptr : &it->second;
}

Input::ButtonState& Input::Button(std::string_view name) {
    auto it = m_buttons.find(name);
    if (it == m_buttons.end()) {
        it = m_buttons.emplace(std::string(name), ButtonState{}).first;
    }
    return it->second;
}

const Input::ButtonState* Input::FindButton(std::string_view name) const {
    const auto it = m_buttons.find(name);
    return it == m_buttons.end() ? nullptr : &it->second;
}

// Each side counts once however many of its keys are held: A with Left gives -1, not -2, and A
// with D gives 0. Keys taken by a text field count as not held, since GetKey hides them.
float Input::KeyAxis(const AxisState& a) const {
    float v = 0.0f;
    for (Key k : a.positive) {
        if (GetKey(k)) {
            v += 1.0f;
            break;
        }
    }
    for (Key k : a.negative) {
        if (GetKey(k)) {
            v -= 1.0f;
            break;
        }
    }
    return v;
}

float Input::GetAxisRaw(std::string_view name) const {
    const AxisState* a = FindAxis(name);
    if (!a) {
        return 0.0f;
    }
    if (a->override) {
        return *a->override;
    }
    // On a pointer axis drags and the virtual value add up; on the other axes either one replaces
    // the keys.
    if (a->pointerAxis) {
        return a->frameDelta + a->virtualValue;
    }
    if (a->virtualValue != 0.0f || a->frameDelta != 0.0f) {
        return a->virtualValue + a->frameDelta;
    }
    return KeyAxis(*a);
}

// The smoothed value is used only while keys are the source. Update keeps moving it towards the
// keys even while an override or analog value hides it, so it is current when they let go.
float Input::GetAxis(std::string_view name) const {
    const AxisState* a = FindAxis(name);
    if (!a) {
        return 0.0f;
    }
    if (a->override || a->pointerAxis || a->virtualValue != 0.0f || a->frameDelta != 0.0f) {
        return GetAxisRaw(name);
    }
    return a->smoothed;
}

bool Input::GetButton(std::string_view name) const {
    const ButtonState* b = FindButton(name);
    return b && b->held;
}
bool Input::GetButtonDown(std::string_view name) const {
    const ButtonState* b = FindButton(name);
    return b && b->down;
}
bool Input::GetButtonUp(std::string_view name) const {
    const ButtonState* b = FindButton(name);
    return b && b->up;
}

bool Input::GetKey(Key key) const {
    return key > Key::None && key < Key::Count && m_keys[static_cast<int>(key)].held &&
           !m_keys[static_cast<int>(key)].typed;
}
bool Input::GetKeyDown(Key key) const {
    return key > Key::None && key < Key::Count && m_keys[static_cast<int>(key)].down &&
           !m_keys[static_cast<int>(key)].typed;
}
// The typed mark outlives the release by one frame, so the up of a key that belonged to a text
// field is hidden too.
bool Input::GetKeyUp(Key key) const {
    return key > Key::None && key < Key::Count && m_keys[static_cast<int>(key)].up &&
           !m_keys[static_cast<int>(key)].typed;
}
bool Input::GetTextKeyDown(Key key) const {
    return key > Key::None && key < Key::Count && m_keys[static_cast<int>(key)].down;
}

// Bound and on-screen buttons count as well as keys; mouse buttons do not. Keys owned by a text
// field are skipped.
bool Input::AnyKeyDown() const {
    for (const KeyState& k : m_keys) {
        if (k.down && !k.typed) {
            return true;
        }
    }
    for (const auto& [name, b] : m_buttons) {
        if (b.down) {
            return true;
        }
    }
    return false;
}

bool Input::GetMouseButton(int button) const {
    return button >= 0 && button < 3 && m_mouseButtons[button].held;
}
bool Input::GetMouseButtonDown(int button) const {
    return button >= 0 && button < 3 && m_mouseButtons[button].down;
}
bool Input::GetMouseButtonUp(int button) const {
    return button >= 0 && button < 3 && m_mouseButtons[button].up;
}

// The pointer leads into this frame's touch list, which Update clears and refills; do not keep it
// across frames.
const Touch* Input::FindTouch(PointerId id) const {
    for (const Touch& t : m_touches) {
        if (t.id == id) {
            return &t;
        }
    }
    return nullptr;
}

void Input::FeedKey(Key key, bool down) {
    if (key <= Key::None || key >= Key::Count) {
        return;
    }
    KeyState& k = m_keys[static_cast<int>(key)];
    // Only a change from up to down counts as a press, so repeated down events from a held key do
    // not start new ones.
    if (down && !k.raw) {
        k.pressedSince = true;
    }
    k.raw = down;
}

void Input::FeedMouseMove(Vec2 position) {
    m_mouseFedPosition = position;
}

void Input::FeedMouseButton(int button, bool down, Vec2 position) {
    // The position is taken even when the button number is out of range, so the pointer still
    // follows the event.
    m_mouseFedPosition = position;
    if (button < 0 || button >= 3) {
        return;
    }
    KeyState& k = m_mouseButtons[button];
    if (down && !k.raw) {
        k.pressedSince = true;
    }
    k.raw = down;
}

void Input::FeedMouseWheel(float amount) {
    m_pendingScroll += amount;
}

// Moves only overwrite the position, so several between two updates merge into one delta. A move
// from an unknown finger starts a touch. An ended touch stays in the map until Update has reported
// it.
void Input::FeedTouch(PointerId id, TouchPhase phase, Vec2 position) {
    auto it = m_pointers.find(id);
    if (phase == TouchPhase::Began || it == m_pointers.end()) {
        if (phase == TouchPhase::Ended || phase == TouchPhase::Canceled) {
            return;  // an end for a finger we never saw
        }
        PointerState p;
        p.position = p.lastPosition = position;
        p.phase = TouchPhase::Began;
        m_pointers[id] = p;
        return;
    }
    PointerState& p = it->second;
    p.position = position;
    if (phase == TouchPhase::Ended || phase == TouchPhase::Canceled) {
        p.ended = true;
        p.canceled = phase == TouchPhase::Canceled;
    }
}

void Input::FeedText(std::string_view utf8) {
    m_pendingText.append(utf8);
}

// Leaves pressedSince alone, so a press that no update has seen yet still gets its one frame.
// Touches end as canceled rather than ended.
void Input::ReleaseAll() {
    for (KeyState& k : m_keys) {
        k.raw = false;
    }
    for (KeyState& k : m_mouseButtons) {
        k.raw = false;
    }
    for (auto& [id, p] : m_pointers) {
        p.ended = true;
        p.canceled = true;
    }
}

void Input::NoteDevice(InputDevice device) {
    m_fedDevice = device;
}

void Input::SetVirtualAxis(std::string_view name, float value) {
    Axis(name).virtualValue = value;
}

void Input::AddAxisDelta(std::string_view name, float delta) {
    // Fed during the frame (by UI dispatch) it counts for this frame; the next Update clears it.
    Axis(name).frameDelta += delta;
}

void Input::SetAxisOverride(std::string_view name, float value) {
    Axis(name).override = value;
}

void Input::ClearAxisOverride(std::string_view name) {
    Axis(name).override.reset();
}

void Input::PressButton(std::string_view name) {
    ButtonState& b = Button(name);
    ++b.holds;
    // During the frame Update has already run, so the flags are set here. The next Update finds
    // held already true and clears down, which keeps the press from counting twice. A button
    // already held gets no second down.
    if (m_inFrame && !b.held) {
        b.held = true;
        b.down = true;
        b.up = false;
    }
}

void Input::ReleaseButton(std::string_view name) {
    ButtonState& b = Button(name);
    // An unmatched release is ignored, which keeps the count from going negative and swallowing a
    // later press.
    if (b.holds <= 0) {
        return;
    }
    // With two presses outstanding, the first release leaves one and the button stays held.
    if (--b.holds != 0) {
        return;
    }
    if (!m_inFrame) {
        b.tapped = b.tapped || !b.held;  // pressed and released before any update saw it
        return;
    }
    // A bound key that is still down keeps the button held after the last on-screen release.
    bool keyHeld = false;
    for (Key k : b.keys) {
        keyHeld = keyHeld || GetKey(k);
    }
    if (b.held && !keyHeld) {
        b.held = false;
        b.up = true;
    }
}

void Input::TapKey(Key key) {
    FeedKey(key, true);
    m_tapRelease.push_back(key);
}

void Input::BindButton(std::string_view name, Key key) {
    ButtonState& b = Button(name);
    if (std::find(b.keys.begin(), b.keys.end(), key) == b.keys.end()) {
        b.keys.push_back(key);
    }
}

void Input::SetAxisSettings(std::string_view name, AxisSettings settings) {
    Axis(name).settings = settings;
}

void Input::ClaimPointer(PointerId id) {
    m_claimed.insert(id);
}

// Calling it again while active runs the handler again, so a new rect gets through.
void Input::BeginTextInput(Vec4 rect) {
    m_textInputActive = true;
    // Keys already held (W while clicking into the chat line) stop driving the game now, not when let go.
    for (KeyState& k : m_keys) {
        k.typed = k.typed || k.held;
    }
    if (m_textInputHandler) {
        m_textInputHandler(true, rect);
    }
}

void Input::EndTextInput() {
    if (!m_textInputActive) {
        return;
    }
    // Cleared before the handler runs, so a nested EndTextInput returns at once. Keys marked as
    // typed keep their mark until Update sees them released or freshly pressed.
    m_textInputActive = false;
    if (m_textInputHandler) {
        m_textInputHandler(false, Vec4{0.0f});
    }
}

void Input::Update(float dt) {
    ++m_frame;
    m_inFrame = true;
    // Keys tapped by scripts last frame are let go now, so their up lands in this or the next frame.
    std::vector<Key> taps;
    taps.swap(m_tapRelease);
    for (KeyState& k : m_keys) {
        Latch(k.held, k.down, k.up, k.raw, k.pressedSince, k.releaseDeferred);
    }
    // Runs after the latch, so a tapped key is held during this frame and its up follows in the
    // next.
    for (Key key : taps) {
        m_keys[static_cast<int>(key)].raw = false;
    }
    // A key pressed into a text field (the Return that sends the chat line included) stays the field's until
    // it is released with no field focused, so its down or up never reaches the game.
    for (KeyState& k : m_keys) {
        // Example: Return goes down in the field and is marked; the field closes; the mark stays
        // while Return is held and in its up frame, then clears once it is idle.
        if (m_textInputActive) {
            k.typed = k.typed || k.held || k.up;
        } else if (k.down || (!k.held && !k.up)) {
            k.typed = false;  // a fresh press with no field focused is the game's
        }
    }
    // Listeners run here, after the keys are latched but before mouse, buttons, touches and axes,
    // which still hold the previous frame's values.
    if (m_fedDevice != InputDevice::Unknown && m_fedDevice != m_device) {
        m_device = m_fedDevice;
        m_onDeviceChanged.Invoke(m_device);
    }

    for (KeyState& k : m_mouseButtons) {
        Latch(k.held, k.down, k.up, k.raw, k.pressedSince, k.releaseDeferred);
    }
    m_mousePosition = m_mouseFedPosition;
    m_mouseDelta = m_mousePosition - m_mouseLastPosition;
    m_mouseLastPosition = m_mousePosition;
    m_scroll = m_pendingScroll;
    m_pendingScroll = 0.0f;

    // Needs the typed marks settled above. When a text field takes over a held Space, "Jump" loses
    // its key and reports up here, unless an on-screen press still holds it.
    for (auto& [name, b] : m_buttons) {
        bool keyHeld = false;
        for (Key k : b.keys) {
            keyHeld = keyHeld || GetKey(k);
        }
        const bool wasHeld = b.held;
        // A tap (press and release since the last update) holds for this one frame.
        b.held = keyHeld || b.holds > 0 || b.tapped;
        b.tapped = false;
        b.down = b.held && !wasHeld;
        b.up = !b.held && wasHeld;
    }

    // Touches: report this frame's phases, drop the ones reported as ended.
    m_touches.clear();
    Vec2 lookDelta{0.0f};
    for (auto it = m_pointers.begin(); it != m_pointers.end();) {
        PointerState& p = it->second;
        // The end was reported in the previous update, so the finger goes now. Its claim lasts
        // until here, so the final movement of a UI drag does not turn the view either.
        if (p.endReported) {
            m_claimed.erase(it->first);
            it = m_pointers.erase(it);
            continue;
        }
        Touch t;
        t.id = it->first;
        t.position = p.position;
        // The first report has no earlier frame to compare with, so its delta is zero and touching
        // down does not turn the view.
        t.deltaPosition = p.reported ? p.position - p.lastPosition : Vec2{0.0f};
        if (p.ended) {
            t.phase = p.canceled ? TouchPhase::Canceled : TouchPhase::Ended;
        } else if (!p.reported) {
            t.phase = TouchPhase::Began;
        } else {
            t.phase = t.deltaPosition == Vec2{0.0f} ? TouchPhase::Stationary : TouchPhase::Moved;
        }
        if (!IsPointerClaimed(t.id)) {
            lookDelta += t.deltaPosition;
        }
        p.lastPosition = p.position;
        p.reported = true;
        p.endReported = p.ended;
        m_touches.push_back(t);
        ++it;
    }
    // The mouse turns the view while its left button drags outside the UI.
    if (m_mouseButtons[0].held && !m_mouseButtons[0].down && !IsPointerClaimed(MousePointer)) {
        lookDelta += m_mouseDelta;
    }
    if (!m_mouseButtons[0].held) {
        m_claimed.erase(MousePointer);
    }

    for (auto& [name, a] : m_axes) {
        a.frameDelta = 0.0f;
        if (a.pointerAxis) {
            // Pixels y down on the screen; the look axes are y up.
            a.frameDelta = name == "Touch X" ? lookDelta.x * m_lookScale : -lookDelta.y * m_lookScale;
            continue;
        }
        const float target = KeyAxis(a);
        if (target != 0.0f) {
            // Opposite signs give a negative product. At 0.6 with target -1 the value drops to 0
            // first, then starts towards -1 in this same update.
            if (a.settings.snap && a.smoothed * target < 0.0f) {
                a.smoothed = 0.0f;
            }
            // With sensitivity 3 and dt 1/60 the step is 0.05, so a key takes about 20 frames to
            // bring the axis from 0 to 1.
            a.smoothed = math::MoveTowards(a.smoothed, target, a.settings.sensitivity * dt);
        } else {
            a.smoothed = math::MoveTowards(a.smoothed, 0.0f, a.settings.gravity * dt);
        }
    }

    // After the swap the pending buffer holds last frame's text, so it must be cleared or that
    // text would be delivered again.
    m_text.swap(m_pendingText);
    m_pendingText.clear();
}

Input& GetInput(World& world) {
    if (Input* input = world.GetService<Input>()) {
        return *input;
    }
    // The hooks are added only when the service is created here, so later calls do not make Update
    // run twice a frame.
    Input& input = world.SetService<Input>(std::make_unique<Input>());
    World* w = &world;
    // The hook looks the service up on each run instead of keeping a reference, so it follows a
    // replacement made through SetService.
    world.AddHook(Phase::Input, [w] {
        if (Input* in = w->GetService<Input>()) {
            in->Update(w->GetTime().UnscaledDeltaTime());
        }
    });
    world.AddHook(Phase::EndOfFrame, [w] {
        if (Input* in = w->GetService<Input>()) {
            in->EndFrame();
        }
    });
    return input;
}

}  // namespace engine

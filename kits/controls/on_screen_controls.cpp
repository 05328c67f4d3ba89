// on_screen_controls.cpp -- the joystick, look area and hold buttons, and the ready-made controls canvas.
#include "kits/controls/on_screen_controls.h"

#include <algorithm>

#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/ui/ui_system.h"

namespace controls {

using engine::Vec2;
namespace ui = engine::ui;

namespace {

// Feeds the input layer's virtual axes and buttons from pointer events and mouse polling, and
// builds the canvas that carries the widgets. The stick sets its axes from a clamped offset and
// zeroes them on release, while the look area adds movement to its axes as it arrives. Held
// buttons are pressed and released in pairs, guarded by a flag. Components that poll the mouse
// hook the input phase when enabled and unhook when disabled, and disabling also ends whatever is
// held.
float ScaleOf(const engine::Object& o) {
    const ui::Canvas* c = ui::CanvasOf(o);
    return c ? c->ScaleFactor() : 1.0f;
}

}  // namespace

// An unset radius follows the widget's size: a 220 x 220 stick gives 110. The floor of 1 keeps
// Follow's divisions valid while the rect is still empty.
float Joystick::Radius() const {
    if (m_radius > 0.0f) {
        return m_radius;
    }
    const ui::Rect r = ui::CanvasRectOf(GetObject());
    return std::max(1.0f, std::min(r.width, r.height) * 0.5f);
}

// Pixels become canvas units before the centre is subtracted. With scale 2, centre (100, 500) and
// radius 110, a pointer at (400, 1000) gives the offset (100, 0) and a horizontal axis of about
// 0.91; at (500, 1000) the offset (150, 0) is cut to (110, 0) and the axis is 1.
void Joystick::Follow(Vec2 screenPoint) {
    const float s = ScaleOf(GetObject());
    const ui::Rect r = ui::CanvasRectOf(GetObject());
    // Canvas units from the centre, y up.
    Vec2 offset{screenPoint.x / s - r.Center().x, r.Center().y - screenPoint.y / s};
    const float radius = Radius();
    const float length = glm::length(offset);
    // Shortens the offset but keeps its direction. A pointer exactly on the centre has length 0
    // and never reaches the division.
    if (length > radius) {
        offset *= radius / length;
    }
    m_offset = offset;
    if (ui::RectTransform* knob = m_knob.Get()) {
        knob->SetAnchoredPosition(offset);
    }
    engine::Input& input = engine::GetInput(GetWorld());
    // The clamp is circular, so the two axes together have length 1 at most: a full diagonal gives
    // about 0.71 on each.
    input.SetVirtualAxis(m_horizontal, offset.x / radius);
    input.SetVirtualAxis(m_vertical, offset.y / radius);
}

void Joystick::Recentre() {
    m_pointer.reset();
    m_offset = Vec2{0.0f};
    if (ui::RectTransform* knob = m_knob.Get()) {
        knob->SetAnchoredPosition(Vec2{0.0f});
    }
    // Follow runs only on press and drag, so the last deflection has to be cleared here.
    engine::Input& input = engine::GetInput(GetWorld());
    input.SetVirtualAxis(m_horizontal, 0.0f);
    input.SetVirtualAxis(m_vertical, 0.0f);
}

void Joystick::OnPointerDown(const ui::PointerEvent& e) {
    if (m_pointer) {
        return;  // one finger steers; others are ignored
    }
    m_pointer = e.pointer;
    // Steers from the press itself, without waiting for the first drag.
    Follow(e.position);
}

void Joystick::OnDrag(const ui::PointerEvent& e) {
    if (m_pointer && *m_pointer == e.pointer) {
        Follow(e.position);
    }
}

void Joystick::OnPointerUp(const ui::PointerEvent& e) {
    // Lifting a second finger must not recentre the stick under the first.
    if (m_pointer && *m_pointer == e.pointer) {
        Recentre();
    }
}

void Joystick::OnDisable() {
    // Ends a hold that is cut short by disabling. An idle stick leaves the axes alone.
    if (m_pointer) {
        Recentre();
    }
}

// At scale 0.1, a move of 30 pixels right and 10 down adds 3 and -1. Movements of several pointers
// add up.
void TouchLookArea::Turn(Vec2 pixels) {
    engine::Input& input = engine::GetInput(GetWorld());
    input.AddAxisDelta(m_horizontal, pixels.x * m_scale);
    input.AddAxisDelta(m_vertical, -pixels.y * m_scale);  // screen y down, look y up
}

void TouchLookArea::Hold(engine::PointerId pointer) {
    // Read before the insert, which would make the set non-empty. A repeated press of a known
    // pointer inserts nothing and raises no event.
    const bool first = m_pointers.empty();
    if (m_pointers.insert(pointer).second && first) {
        m_onTouched.Invoke(true);
    }
}

void TouchLookArea::LetGo(engine::PointerId pointer) {
    // Releasing a pointer that was not held erases nothing, so it cannot raise a second false.
    if (m_pointers.erase(pointer) != 0 && m_pointers.empty()) {
        m_onTouched.Invoke(false);
    }
}

void TouchLookArea::OnPointerDown(const ui::PointerEvent& e) {
    Hold(e.pointer);
}

void TouchLookArea::OnPointerUp(const ui::PointerEvent& e) {
    LetGo(e.pointer);
}

void TouchLookArea::OnDrag(const ui::PointerEvent& e) {
    Turn(e.delta);
}

void TouchLookArea::OnEnable() {
    if (!m_hooked) {
        // The callback captures this, so OnDisable has to remove it.
        m_hook = GetWorld().AddHook(engine::Phase::Input, [this] { PollRightButton(); });
        m_hooked = true;
    }
}

void TouchLookArea::OnDisable() {
    if (m_hooked) {
        GetWorld().RemoveHook(m_hook);
        m_hooked = false;
    }
    if (!m_pointers.empty()) {
        // Cleared before the event, so that a listener asking IsTouched() already gets false.
        m_pointers.clear();
        m_onTouched.Invoke(false);
    }
}

void TouchLookArea::PollRightButton() {
    engine::Input& input = engine::GetInput(GetWorld());
    // While the right button is held, this branch only turns or lets go; a new press is looked for
    // once the hold has ended.
    if (m_pointers.count(RightMouse) != 0) {
        if (!input.GetMouseButton(1)) {
            LetGo(RightMouse);
        } else if (m_pointers.count(engine::MousePointer) == 0) {
            Turn(input.MouseDelta());  // with the left button down too, its drag already turns the view
        }
        return;
    }
    // The movement of the press's own frame came before the press.
    if (input.GetMouseButtonDown(1) &&
        ui::GetUi(GetWorld()).Raycast(input.MousePosition()).handlerComponent == this) {
        Hold(RightMouse);
    }
}

void TouchOnlyControls::Add(engine::Object& widget) {
    // ApplyTo skips a widget without a group, so one is added if needed. Applying at once gives a
    // late addition the current visibility.
    if (widget.GetComponent<ui::CanvasGroup>() == nullptr) {
        widget.AddComponent<ui::CanvasGroup>();
    }
    m_widgets.emplace_back(widget);
    ApplyTo(widget);
}

void TouchOnlyControls::OnEnable() {
    engine::Input& input = engine::GetInput(GetWorld());
    m_subscription = input.OnDeviceChanged().Subscribe([this](engine::InputDevice d) { Apply(d); });
    // Catches up with a device change that happened while this was disabled.
    Apply(input.ActiveDevice());
}

void TouchOnlyControls::OnDisable() {
    engine::GetInput(GetWorld()).OnDeviceChanged().Unsubscribe(m_subscription);
    m_subscription = 0;
}

void TouchOnlyControls::Apply(engine::InputDevice device) {
    m_shown = device != engine::InputDevice::MouseKeyboard;
    for (const engine::ObjectRef& ref : m_widgets) {
        // Widgets destroyed since they were added are skipped.
        if (engine::Object* widget = ref.Get()) {
            ApplyTo(*widget);
        }
    }
}

void TouchOnlyControls::ApplyTo(engine::Object& widget) const {
    if (ui::CanvasGroup* group = widget.GetComponent<ui::CanvasGroup>()) {
        group->SetAlpha(m_shown ? 1.0f : 0.0f);
        group->SetInteractable(m_shown);
        // Alpha alone would leave an invisible widget catching presses meant for the look area
        // behind it.
        group->SetBlocksRaycasts(m_shown);
    }
}

void HoldButton::OnCreate() {
    auto* button = GetObject().GetComponent<ui::Button>();
    if (!button) {
        GetWorld().GetLog().Warning("HoldButton on {} has no Button", GetObject().Name());
        return;
    }
    m_pressedId = button->OnPressed().Subscribe([this] {
        // Repeated press events press the virtual button once, matching the single release.
        if (!m_holding) {
            m_holding = true;
            engine::GetInput(GetWorld()).PressButton(m_name);
        }
    });
    m_releasedId = button->OnReleased().Subscribe([this] { Release(); });
}

void HoldButton::Release() {
    if (m_holding) {
        m_holding = false;
        engine::GetInput(GetWorld()).ReleaseButton(m_name);
    }
}

void HoldButton::OnDisable() {
    Release();
}

void HoldButton::OnDestroy() {
    // Does nothing if OnDisable has already released. The handlers below capture this and must not
    // outlive it.
    Release();
    if (auto* button = GetObject().GetComponent<ui::Button>()) {
        button->OnPressed().Unsubscribe(m_pressedId);
        button->OnReleased().Unsubscribe(m_releasedId);
    }
}

void MouseButtonHold::OnEnable() {
    if (!m_hooked) {
        m_hook = GetWorld().AddHook(engine::Phase::Input, [this] { Poll(); });
        m_hooked = true;
    }
}

void MouseButtonHold::Poll() {
    engine::Input& input = engine::GetInput(GetWorld());
    // Release is checked before press, so a button let go and pressed again between two polls ends
    // the old hold and starts a new one.
    if (m_holding && !input.GetMouseButton(m_mouseButton)) {
        Release();
    }
    if (m_holding || !input.GetMouseButtonDown(m_mouseButton)) {
        return;
    }
    const ui::HitResult hit = ui::GetUi(GetWorld()).Raycast(input.MousePosition());
    // Empty space and the look area let the press through. A hit object with any other handler, or
    // with none, keeps it.
    if (hit.object != nullptr && dynamic_cast<TouchLookArea*>(hit.handlerComponent) == nullptr) {
        return;
    }
    m_holding = true;
    input.PressButton(m_name);
}

void MouseButtonHold::Release() {
    if (m_holding) {
        m_holding = false;
        engine::GetInput(GetWorld()).ReleaseButton(m_name);
    }
}

void MouseButtonHold::OnDisable() {
    if (m_hooked) {
        GetWorld().RemoveHook(m_hook);
        m_hooked = false;
    }
    Release();
}

engine::Object& CreateOnScreenControls(engine::World& world, const ControlsSettings& settings) {
    // The input and UI phases exist before the hooks of the components below, so those run after both.
    ui::GetUi(world);
    engine::Object& root = world.CreateObject(settings.canvasName);
    auto& canvas = root.AddComponent<ui::Canvas>();
    canvas.SetSortOrder(settings.sortOrder);

    // A drag anywhere the other widgets leave free turns the view.
    engine::Object& look = world.CreateObject("Look", &root.GetTransform());
    auto& lookRect = look.AddComponent<ui::RectTransform>();
    // Anchors at opposite corners with no extra size stretch the area over the whole canvas at any
    // resolution.
    lookRect.SetAnchors(Vec2{0.0f, 0.0f}, Vec2{1.0f, 1.0f});
    lookRect.SetSizeDelta(Vec2{0.0f});
    look.AddComponent<TouchLookArea>();

    engine::Object& stick = world.CreateObject("Joystick", &root.GetTransform());
    auto& stickRect = stick.AddComponent<ui::RectTransform>();
    const float js = settings.joystickSize;
    stickRect.Place(Vec2{0.0f, 0.0f}, Vec2{60.0f, 60.0f}, Vec2{js, js});
    auto& base = stick.AddComponent<ui::Image>();
    base.SetColor(engine::Color{1, 1, 1, 0.18f});
    // Half the side as corner radius makes the square a circle; the knob does the same with 0.225,
    // half of its 0.45.
    base.SetCornerRadius(js * 0.5f);
    auto& joystick = stick.AddComponent<Joystick>();
    engine::Object& knob = world.CreateObject("Knob", &stick.GetTransform());
    auto& knobRect = knob.AddComponent<ui::RectTransform>();
    knobRect.Place(Vec2{0.5f, 0.5f}, Vec2{0.0f}, Vec2{js * 0.45f, js * 0.45f});
    auto& knobImage = knob.AddComponent<ui::Image>();
    knobImage.SetColor(engine::Color{1, 1, 1, 0.5f});
    knobImage.SetCornerRadius(js * 0.225f);
    // A press on the knob has to reach the Joystick on its parent.
    knobImage.SetRaycastTarget(false);
    joystick.SetKnob(&knobRect);

    const float bs = settings.buttonSize;
    auto addButton = [&](const char* name, const char* caption, Vec2 position) {
        engine::Object& o = world.CreateObject(name, &root.GetTransform());
        o.AddComponent<ui::RectTransform>().Place(Vec2{1.0f, 0.0f}, position, Vec2{bs, bs});
        auto& image = o.AddComponent<ui::Image>();
        image.SetColor(engine::Color{1, 1, 1, 0.3f});
        image.SetCornerRadius(bs * 0.5f);
        // Must be on the object before HoldButton, whose OnCreate looks it up.
        o.AddComponent<ui::Button>();
        o.AddComponent<HoldButton>(name);
        engine::Object& label = world.CreateObject("Label", &o.GetTransform());
        auto& text = label.AddComponent<ui::Text>(caption);
        text.SetAlignment(ui::TextAnchor::MiddleCenter);
        text.SetFontSize(bs * 0.22f);
        text.SetRaycastTarget(false);
        return &o;
    };
    // The look area is not added, so the mouse can still turn the view when the touch widgets are
    // hidden.
    auto& touchOnly = root.AddComponent<TouchOnlyControls>();
    touchOnly.Add(stick);
    touchOnly.Add(*addButton("Jump", "Jump", Vec2{-60.0f, 60.0f}));
    if (settings.voiceButton) {
        // With 110-unit buttons this is (-197.5, 126), to the left of Jump and a little higher.
        touchOnly.Add(*addButton("Voice", "Voice", Vec2{-60.0f - bs * 1.25f, 60.0f + bs * 0.6f}));
    }
    if (settings.fire3Button) {
        // Held, the character walks instead of running.
        touchOnly.Add(*addButton("Fire3", "Walk", Vec2{-60.0f, 60.0f + bs * 1.25f}));
    }
    if (settings.desktopFireBindings) {
        // F and the left mouse button share one virtual button. A right press on the look area
        // both aims and turns, as each component polls for itself.
        engine::GetInput(world).BindButton(FireButtonName, engine::Key::F);
        root.AddComponent<MouseButtonHold>(0, FireButtonName);
        root.AddComponent<MouseButtonHold>(1, AimButtonName);
    }
    return root;
}

}  // namespace controls

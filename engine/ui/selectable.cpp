// selectable.cpp -- press state and tints shared by interactive widgets; buttons, toggles, sliders.
#include "engine/ui/selectable.h"

#include <cmath>

#include "engine/core/world.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

bool Selectable::IsInteractable() const {
    return m_interactable && IsActiveAndEnabled() && GroupsAllowInteraction(GetObject());
}

Color Selectable::CurrentTint() const {
    if (!IsInteractable()) {
        return m_colors.disabledColor;
    }
    return IsPressed() ? m_colors.pressedColor : m_colors.normalColor;
}

void Selectable::OnPointerDown(const PointerEvent& e) {
    // The first pointer to press owns the widget until it lifts or the widget is disabled. A
    // second finger landing meanwhile is not recorded, so lifting it does not end the press.
    if (IsInteractable() && !m_pressedBy) {
        m_pressedBy = e.pointer;
    }
}

void Selectable::OnPointerUp(const PointerEvent& e) {
    if (m_pressedBy && *m_pressedBy == e.pointer) {
        // Cleared before the hook runs, so IsPressed() is already false for anything OnPressEnded
        // calls.
        m_pressedBy.reset();
        OnPressEnded();
    }
}

// Ends a press that is still held. A later OnPointerUp then finds no owner, so OnPressEnded runs
// once per press.
void Selectable::OnDisable() {
    if (m_pressedBy) {
        m_pressedBy.reset();
        OnPressEnded();
    }
}

void Button::OnPointerDown(const PointerEvent& e) {
    // The base class may turn the press down, so the state before and after is compared to raise
    // OnPressed only when a hold really starts.
    const bool was = IsPressed();
    Selectable::OnPointerDown(e);
    if (!was && IsPressed()) {
        m_onPressed.Invoke();
    }
}

void Button::OnPressEnded() {
    m_onReleased.Invoke();
}

void Button::OnPointerClick(const PointerEvent& /*e*/) {
    Click();
}

bool Button::Click() {
    if (!IsInteractable()) {
        return false;
    }
    m_onClick.Invoke();
    return true;
}

void Toggle::SetIsOn(bool on) {
    if (on == m_isOn) {
        return;
    }
    // Stored before the event, so listeners read the new state from IsOn().
    m_isOn = on;
    m_onValueChanged.Invoke(on);
}

bool Toggle::Click() {
    if (!IsInteractable()) {
        return false;
    }
    SetIsOn(!m_isOn);
    return true;
}

void Toggle::OnPointerClick(const PointerEvent& /*e*/) {
    Click();
}

float Slider::Constrain(float v) const {
    // The ends may be given in reverse: min 10 and max 0 still clamp to 0..10.
    const float lo = std::min(m_min, m_max), hi = std::max(m_min, m_max);
    v = math::Clamp(v, lo, hi);
    return m_whole ? std::round(v) : v;
}

void Slider::SetRange(float min, float max) {
    m_min = min;
    m_max = max;
    // Goes through SetValue so listeners hear of a forced change: 8 becomes 5 when the range
    // shrinks to 0..5.
    SetValue(m_value);
}

void Slider::SetWholeNumbers(bool on) {
    m_whole = on;
    SetValue(m_value);
}

void Slider::SetValue(float value) {
    const float v = Constrain(value);
    if (v == m_value) {
        return;
    }
    m_value = v;
    m_onValueChanged.Invoke(v);
}

void Slider::SetValueWithoutNotify(float value) {
    m_value = Constrain(value);
}

float Slider::NormalizedValue() const {
    return math::InverseLerp(m_min, m_max, m_value);
}

void Slider::SetNormalizedValue(float t) {
    SetValue(math::LerpUnclamped(m_min, m_max, math::Clamp01(t)));
}

void Slider::SetFromPointer(Vec2 position) {
    if (!IsInteractable()) {
        return;
    }
    const RectTransform* rt = GetObject().GetComponent<RectTransform>();
    if (!rt) {
        return;
    }
    const Rect r = rt->ScreenRect();
    // Guards the division. With x 100 and width 200, a pointer at 150 gives 0.25; positions past
    // either edge are clamped by SetNormalizedValue.
    if (r.width > 0.0f) {
        SetNormalizedValue((position.x - r.x) / r.width);
    }
}

void Slider::OnPointerDown(const PointerEvent& e) {
    Selectable::OnPointerDown(e);
    SetFromPointer(e.position);
}

void Slider::OnDrag(const PointerEvent& e) {
    SetFromPointer(e.position);
}

}  // namespace engine::ui

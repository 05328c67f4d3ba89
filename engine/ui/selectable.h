// selectable.h -- interactive widgets: the shared pointer handling and tinting, buttons, toggles and sliders.
#pragma once

#include <optional>
#include <string>

#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/input/input.h"
#include "engine/ui/graphics.h"

namespace engine::ui {

/// A pointer event; positions in screen pixels, y from the top.
struct PointerEvent {
    PointerId pointer = MousePointer;
    Vec2 position{0.0f};
    Vec2 pressPosition{0.0f};
    /// Movement since the previous event of this pointer.
    Vec2 delta{0.0f};
};

/// Implemented by components that take pointer input. The UI system sends down/up to the component hit at
/// the press, click when the pointer is released over it without having dragged, and drags either to it
/// (WantsDrag) or, past a small threshold, to the nearest handler above it that wants drags (scroll views).
class PointerHandler {
public:
    virtual ~PointerHandler() = default;
    virtual void OnPointerDown(const PointerEvent& /*e*/) {}
    virtual void OnPointerUp(const PointerEvent& /*e*/) {}
    virtual void OnPointerClick(const PointerEvent& /*e*/) {}
    virtual void OnBeginDrag(const PointerEvent& /*e*/) {}
    virtual void OnDrag(const PointerEvent& /*e*/) {}
    virtual void OnEndDrag(const PointerEvent& /*e*/) {}
    /// Wheel turns over the handler; positive scrolls up.
    virtual bool OnScroll(float /*amount*/) { return false; }
    virtual bool WantsDrag() const { return false; }
};

/// Tints of the target graphic by state; multiplied into its own colour when drawn.
struct ColorBlock {
    Color normalColor{1, 1, 1, 1};
    Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
    Color pressedColor{0.78f, 0.78f, 0.78f, 1};
    Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
};

class Selectable : public Component, public PointerHandler {
public:
    bool Interactable() const { return m_interactable; }
    void SetInteractable(bool on) { m_interactable = on; }
    /// Interactable, enabled, its object active, and every canvas group above allows interaction.
    bool IsInteractable() const;
    const ColorBlock& Colors() const { return m_colors; }
    void SetColors(const ColorBlock& colors) { m_colors = colors; }
    Color NormalColor() const { return m_colors.normalColor; }
    void SetNormalColor(Color c) { m_colors.normalColor = c; }
    /// The tint for the current state (disabled, pressed or normal).
    Color CurrentTint() const;
    bool IsPressed() const { return m_pressedBy.has_value(); }

    void OnPointerDown(const PointerEvent& e) override;
    void OnPointerUp(const PointerEvent& e) override;

protected:
    void OnDisable() override;
    /// Called when a press that began here ends (released, or the widget was disabled).
    virtual void OnPressEnded() {}

    std::optional<PointerId> m_pressedBy;

private:
    ColorBlock m_colors;
    bool m_interactable = true;
};

/// Raises OnClick when clicked; OnPressed / OnReleased bracket a hold (on-screen control buttons).
class Button : public Selectable {
public:
    Event<>& OnClick() { return m_onClick; }
    Event<>& OnPressed() { return m_onPressed; }
    Event<>& OnReleased() { return m_onReleased; }
    /// A click by code or script: raises OnClick when IsInteractable(); false (and nothing raised) otherwise.
    bool Click();

    void OnPointerDown(const PointerEvent& e) override;
    void OnPointerClick(const PointerEvent& e) override;

protected:
    void OnPressEnded() override;

private:
    Event<> m_onClick, m_onPressed, m_onReleased;
};

/// An on/off switch; clicking flips it. Drawn as a box with a check mark.
class Toggle : public Selectable {
public:
    bool IsOn() const { return m_isOn; }
    /// Raises OnValueChanged when the value changes.
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on) { m_isOn = on; }
    Event<bool>& OnValueChanged() { return m_onValueChanged; }
    /// A click by code or script; false when not interactable.
    bool Click();

    void OnPointerClick(const PointerEvent& e) override;

private:
    bool m_isOn = false;
    Event<bool> m_onValueChanged;
};

/// A value between min and max, dragged left to right; with whole numbers the value is rounded.
class Slider : public Selectable {
public:
    float MinValue() const { return m_min; }
    float MaxValue() const { return m_max; }
    /// Re-clamps the value (raising OnValueChanged when that changes it).
    void SetRange(float min, float max);
    bool WholeNumbers() const { return m_whole; }
    void SetWholeNumbers(bool on);
    float Value() const { return m_value; }
    /// Clamped to the range, rounded with whole numbers; raises OnValueChanged when the value changes.
    void SetValue(float value);
    void SetValueWithoutNotify(float value);
    /// 0..1 between min and max.
    float NormalizedValue() const;
    void SetNormalizedValue(float t);
    Event<float>& OnValueChanged() { return m_onValueChanged; }

    void OnPointerDown(const PointerEvent& e) override;
    void OnDrag(const PointerEvent& e) override;
    bool WantsDrag() const override { return true; }

private:
    float Constrain(float v) const;
    void SetFromPointer(Vec2 position);
    float m_min = 0.0f;
    float m_max = 1.0f;
    float m_value = 0.0f;
    bool m_whole = false;
    Event<float> m_onValueChanged;
};

}  // namespace engine::ui

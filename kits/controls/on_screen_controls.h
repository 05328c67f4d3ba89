// on_screen_controls.h -- on-screen joystick, touch-look area and hold buttons: widgets that feed the input
// layer's virtual axes and buttons, usable with mouse or touch.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/ui/selectable.h"
#include "engine/ui/widgets.h"

namespace engine {
class World;
class Object;
}  // namespace engine

namespace controls {

/// A round drag area: while a pointer holds it, the knob follows the pointer (at most Radius() canvas units
/// from the centre) and the axes get offset / radius in -1..1 (x right, y up). Releasing recentres it and
/// zeroes the axes.
class Joystick : public engine::Component, public engine::ui::PointerHandler {
public:
    void SetAxes(std::string horizontal, std::string vertical) {
        m_horizontal = std::move(horizontal);
        m_vertical = std::move(vertical);
    }
    /// Canvas units; 0 uses half the widget's smaller side.
    void SetRadius(float radius) { m_radius = radius; }
    float Radius() const;
    /// Knob offset from the centre, canvas units, y up.
    engine::Vec2 KnobOffset() const { return m_offset; }
    /// The child widget moved as the knob (optional).
    void SetKnob(engine::ui::RectTransform* knob) { m_knob = knob; }
    bool IsHeld() const { return m_pointer.has_value(); }

    void OnPointerDown(const engine::ui::PointerEvent& e) override;
    void OnDrag(const engine::ui::PointerEvent& e) override;
    void OnPointerUp(const engine::ui::PointerEvent& e) override;
    bool WantsDrag() const override { return true; }

protected:
    void OnDisable() override;

private:
    void Follow(engine::Vec2 screenPoint);
    void Recentre();
    std::string m_horizontal = "Horizontal";
    std::string m_vertical = "Vertical";
    float m_radius = 0.0f;
    engine::Vec2 m_offset{0.0f};
    engine::Ref<engine::ui::RectTransform> m_knob;
    std::optional<engine::PointerId> m_pointer;
};

/// A drag area that turns the view: pointer movement this frame (pixels x scale, y up) goes to the axes.
/// Fingers and the left mouse button drag it through the UI's dispatch; the right mouse button, which the
/// UI leaves alone, drags it from a press on it too. The view's owner follows OnTouched (the camera turns
/// only while the area is held).
class TouchLookArea : public engine::Component, public engine::ui::PointerHandler {
public:
    void SetAxes(std::string horizontal, std::string vertical) {
        m_horizontal = std::move(horizontal);
        m_vertical = std::move(vertical);
    }
    void SetScale(float scale) { m_scale = scale; }
    /// Some pointer holds the area.
    bool IsTouched() const { return !m_pointers.empty(); }
    /// Raised with true when the first pointer presses the area and with false when the last one lets go.
    engine::Event<bool>& OnTouched() { return m_onTouched; }

    void OnPointerDown(const engine::ui::PointerEvent& e) override;
    void OnPointerUp(const engine::ui::PointerEvent& e) override;
    void OnDrag(const engine::ui::PointerEvent& e) override;
    bool WantsDrag() const override { return true; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    /// The right mouse button's pointer, as the UI has none for it.
    static constexpr engine::PointerId RightMouse = -2;
    void PollRightButton();
    void Hold(engine::PointerId pointer);
    void LetGo(engine::PointerId pointer);
    void Turn(engine::Vec2 pixels);

    std::string m_horizontal = "Touch X";
    std::string m_vertical = "Touch Y";
    float m_scale = 0.1f;
    std::set<engine::PointerId> m_pointers;
    engine::Event<bool> m_onTouched;
    std::uint32_t m_hook = 0;
    bool m_hooked = false;
};

/// Hides the touch-only widgets (joystick, hold buttons) while the player uses a mouse and keyboard and shows
/// them again on the first touch. It hides through a canvas group on each widget (see nothing, take no
/// press), so whoever else shows or hides one of them (the voice button without a microphone) keeps doing
/// so.
class TouchOnlyControls : public engine::Component {
public:
    void Add(engine::Object& widget);
    /// The widgets are shown: the device is a touch screen, or none has been reported yet.
    bool Shown() const { return m_shown; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void Apply(engine::InputDevice device);
    void ApplyTo(engine::Object& widget) const;
    std::vector<engine::ObjectRef> m_widgets;
    bool m_shown = true;
    engine::Event<engine::InputDevice>::Id m_subscription = 0;
};

/// Holds a virtual button ("Jump", "Voice", "Fire3") while its Button (on the same object) is pressed.
class HoldButton : public engine::Component {
public:
    explicit HoldButton(std::string buttonName) : m_name(std::move(buttonName)) {}
    const std::string& ButtonName() const { return m_name; }
    bool IsHolding() const { return m_holding; }

protected:
    void OnCreate() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    void Release();
    std::string m_name;
    bool m_holding = false;
    engine::Event<>::Id m_pressedId = 0, m_releasedId = 0;
};

/// Virtual buttons of the desktop bindings: fire (left mouse button or F) and aim (right mouse button).
inline constexpr const char* FireButtonName = "Fire1";
inline constexpr const char* AimButtonName = "Fire2";

/// Holds a virtual button while a mouse button is held, for desktop play. A press that lands on a widget (a
/// button, the joystick) belongs to that widget; the look area lets it through, as it covers half the screen.
/// It reads the mouse in the input phase, after the UI's dispatch, so every reader sees the button's down in
/// the frame of the click whatever order the components run in.
class MouseButtonHold : public engine::Component {
public:
    /// mouseButton: 0 left, 1 right, 2 middle.
    MouseButtonHold(int mouseButton, std::string buttonName)
        : m_mouseButton(mouseButton), m_name(std::move(buttonName)) {}
    const std::string& ButtonName() const { return m_name; }
    bool IsHolding() const { return m_holding; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    void Poll();
    void Release();
    int m_mouseButton;
    std::string m_name;
    bool m_holding = false;
    std::uint32_t m_hook = 0;
    bool m_hooked = false;
};

struct ControlsSettings {
    std::string canvasName = "Controls";
    int sortOrder = 100;
    /// Joystick diameter, canvas units (reference 1280 x 720).
    float joystickSize = 220.0f;
    float buttonSize = 110.0f;
    bool voiceButton = true;
    bool fire3Button = true;
    /// F and the left mouse button hold FireButtonName, the right mouse button AimButtonName.
    bool desktopFireBindings = true;
};

/// Builds the controls canvas: "Controls/Look" (the whole screen, behind the rest), "Controls/Joystick"
/// (lower left, with "Knob"), "Controls/Jump", "Controls/Voice", "Controls/Fire3" (lower right, labelled
/// "Walk"), the desktop fire and aim bindings and the TouchOnlyControls on the root. Returns its root.
engine::Object& CreateOnScreenControls(engine::World& world, const ControlsSettings& settings = {});

}  // namespace controls

// on_screen_controls.h -- on-screen joystick, touch-look area and hold buttons: widgets that feed the input
// layer's virtual axes and buttons, usable with mouse or touch.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

/// A drag area that turns the view: pointer movement this frame (pixels x LookScale, y up) goes to the axes.
class TouchLookArea : public engine::Component, public engine::ui::PointerHandler {
public:
    void SetAxes(std::string horizontal, std::string vertical) {
        m_horizontal = std::move(horizontal);
        m_vertical = std::move(vertical);
    }
    void SetScale(float scale) { m_scale = scale; }

    void OnDrag(const engine::ui::PointerEvent& e) override;
    bool WantsDrag() const override { return true; }

private:
    std::string m_horizontal = "Touch X";
    std::string m_vertical = "Touch Y";
    float m_scale = 0.1f;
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

/// Builds the controls canvas: "Controls/Look" (right half, behind the rest), "Controls/Joystick" (lower
/// left, with "Knob"), "Controls/Jump", "Controls/Voice", "Controls/Fire3" (lower right), and the desktop
/// fire and aim bindings on the root. Returns its root.
engine::Object& CreateOnScreenControls(engine::World& world, const ControlsSettings& settings = {});

}  // namespace controls

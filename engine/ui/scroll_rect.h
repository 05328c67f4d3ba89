// scroll_rect.h -- a scroll view: its own rect is the viewport (children are clipped to it), Content() is
// moved by drags, the wheel and inertia.
#pragma once

#include "engine/core/handle.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

namespace engine::ui {

class ScrollRect : public Component, public PointerHandler {
public:
    RectTransform* Content() const { return m_content.Get(); }
    void SetContent(RectTransform* content) { m_content = content; }
    bool Horizontal() const { return m_horizontal; }
    void SetHorizontal(bool on) { m_horizontal = on; }
    bool Vertical() const { return m_vertical; }
    void SetVertical(bool on) { m_vertical = on; }
    bool Inertia() const { return m_inertia; }
    void SetInertia(bool on) { m_inertia = on; }
    /// Fraction of the velocity kept after one second.
    void SetDecelerationRate(float rate) { m_deceleration = rate; }
    /// Canvas units per wheel step.
    void SetScrollSensitivity(float units) { m_wheelStep = units; }

    /// 1 shows the top of the content, 0 the bottom (1 when the content fits).
    float VerticalNormalizedPosition() const;
    void SetVerticalNormalizedPosition(float t);
    /// 0 shows the left edge, 1 the right.
    float HorizontalNormalizedPosition() const;
    void SetHorizontalNormalizedPosition(float t);
    /// Canvas units per second, y up.
    Vec2 Velocity() const { return m_velocity; }
    void StopMovement() { m_velocity = Vec2{0.0f}; }
    bool IsDragging() const { return m_dragging; }

    void OnBeginDrag(const PointerEvent& e) override;
    void OnDrag(const PointerEvent& e) override;
    void OnEndDrag(const PointerEvent& e) override;
    bool OnScroll(float amount) override;
    bool WantsDrag() const override { return true; }

protected:
    void OnFrame() override;

private:
    /// Moves the content by delta canvas units (y up) within its limits; false when it hit a limit.
    Vec2 MoveContent(Vec2 delta);
    Ref<RectTransform> m_content;
    bool m_horizontal = false;
    bool m_vertical = true;
    bool m_inertia = true;
    bool m_dragging = false;
    float m_deceleration = 0.135f;
    float m_wheelStep = 30.0f;
    Vec2 m_velocity{0.0f};
    Vec2 m_dragMoved{0.0f};
    float m_dragSeconds = 0.0f;
};

}  // namespace engine::ui

// scroll_rect.cpp -- moving a scroll view's content within its limits, by drag, wheel and inertia.
#include "engine/ui/scroll_rect.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"

namespace engine::ui {

namespace {

// Scrolls by shifting the content's anchored position, measuring offsets between the viewport's
// and the content's canvas rects. Drag, wheel and inertia all go through MoveContent, which clamps
// the move and reports what was applied; the normalized setters compute their own target. Dragging
// records a velocity that OnFrame continues and decays once the drag has ended.
float CanvasScale(const Object& o) {
    const Canvas* c = CanvasOf(o);
    return c ? c->ScaleFactor() : 1.0f;
}

}  // namespace

// 1 is the top and 0 the bottom. Content 600 high in a 200-high view has a range of 400; with its
// top 100 above the view's top the result is 1 - 100/400 = 0.75. Content that is missing or fits
// counts as being at the top.
float ScrollRect::VerticalNormalizedPosition() const {
    const RectTransform* content = Content();
    if (!content) {
        return 1.0f;
    }
    const Rect view = CanvasRectOf(GetObject());
    const Rect c = content->CanvasRect();
    const float range = c.height - view.height;
    if (range <= 0.0f) {
        return 1.0f;
    }
    return 1.0f - (view.y - c.y) / range;
}

void ScrollRect::SetVerticalNormalizedPosition(float t) {
    RectTransform* content = Content();
    if (!content) {
        return;
    }
    const Rect view = CanvasRectOf(GetObject());
    const Rect c = content->CanvasRect();
    const float range = std::max(0.0f, c.height - view.height);
    const float want = (1.0f - math::Clamp01(t)) * range;
    const float now = view.y - c.y;
    Vec2 p = content->AnchoredPosition();
    // Shifting by the difference works whatever the content's anchors and pivot are. With range
    // 400, offset 100 and t 0.5, the target is 200 and the content rises by 100.
    p.y += want - now;  // y up: raising the content shows what is further down
    content->SetAnchoredPosition(p);
}

float ScrollRect::HorizontalNormalizedPosition() const {
    const RectTransform* content = Content();
    if (!content) {
        return 0.0f;
    }
    const Rect view = CanvasRectOf(GetObject());
    const Rect c = content->CanvasRect();
    const float range = c.width - view.width;
    return range <= 0.0f ? 0.0f : (view.x - c.x) / range;
}

void ScrollRect::SetHorizontalNormalizedPosition(float t) {
    RectTransform* content = Content();
    if (!content) {
        return;
    }
    const Rect view = CanvasRectOf(GetObject());
    const Rect c = content->CanvasRect();
    const float range = std::max(0.0f, c.width - view.width);
    const float want = math::Clamp01(t) * range;
    Vec2 p = content->AnchoredPosition();
    // Subtracted because a larger offset means the content lies further left, unlike the vertical
    // case, where it lies higher.
    p.x -= want - (view.x - c.x);
    content->SetAnchoredPosition(p);
}

// Returns the movement that really happened, which callers compare with their request. With range
// 400 and offset 390, a delta.y of 30 yields only 10. Content outside its limits is pulled back in
// even by a zero delta, and a disabled axis reports 0.
Vec2 ScrollRect::MoveContent(Vec2 delta) {
    RectTransform* content = Content();
    if (!content) {
        return Vec2{0.0f};
    }
    const Rect view = CanvasRectOf(GetObject());
    const Rect c = content->CanvasRect();
    Vec2 applied{0.0f};
    if (m_vertical) {
        // offset: how far the content's top sits above the viewport's top.
        const float range = std::max(0.0f, c.height - view.height);
        const float offset = view.y - c.y;
        const float next = std::clamp(offset + delta.y, 0.0f, range);
        applied.y = next - offset;
    }
    if (m_horizontal) {
        const float range = std::max(0.0f, c.width - view.width);
        const float offset = view.x - c.x;
        const float next = std::clamp(offset - delta.x, 0.0f, range);
        applied.x = offset - next;
    }
    content->SetAnchoredPosition(content->AnchoredPosition() + applied);
    return applied;
}

void ScrollRect::OnBeginDrag(const PointerEvent& /*e*/) {
    m_dragging = true;
    // Drops what is left of an earlier fling so it does not blend into the new drag's speed.
    m_velocity = Vec2{0.0f};
}

void ScrollRect::OnDrag(const PointerEvent& e) {
    const float s = CanvasScale(GetObject());
    const Vec2 delta{e.delta.x / s, -e.delta.y / s};  // screen y down, content y up
    const Vec2 applied = MoveContent(delta);
    const float dt = GetWorld().GetTime().UnscaledDeltaTime();
    // Skips frames without elapsed time to avoid dividing by zero. Using the applied movement
    // means that pushing against a limit builds up no speed.
    if (dt > 0.0f) {
        // A blend of the latest drag speeds, so one jerky frame does not decide the fling.
        m_velocity = (m_velocity + applied / dt) * 0.5f;
    }
}

void ScrollRect::OnEndDrag(const PointerEvent& /*e*/) {
    m_dragging = false;
    // With inertia on, the velocity is kept and OnFrame carries the movement on.
    if (!m_inertia) {
        m_velocity = Vec2{0.0f};
    }
}

bool ScrollRect::OnScroll(float amount) {
    if (!m_vertical && !m_horizontal) {
        return false;
    }
    StopMovement();
    // The wheel moves one axis, vertical if enabled. A positive amount reduces the offset in both
    // branches, moving the view towards the top or the left.
    if (m_vertical) {
        MoveContent(Vec2{0.0f, -amount * m_wheelStep});
    } else {
        MoveContent(Vec2{amount * m_wheelStep, 0.0f});
    }
    return true;
}

void ScrollRect::OnFrame() {
    // While dragging, the pointer alone moves the content; inertia would add to it.
    if (m_dragging || m_velocity == Vec2{0.0f}) {
        return;
    }
    const float dt = GetWorld().GetTime().UnscaledDeltaTime();
    const Vec2 wanted = m_velocity * dt;
    const Vec2 applied = MoveContent(wanted);
    // Stop on an axis that ran into its limit.
    if (std::abs(applied.x - wanted.x) > 1e-4f) {
        m_velocity.x = 0.0f;
    }
    if (std::abs(applied.y - wanted.y) > 1e-4f) {
        m_velocity.y = 0.0f;
    }
    // Raising to the power dt makes the decay independent of frame rate: with a factor of 0.25,
    // the speed halves in 0.5 s however many frames that takes.
    m_velocity *= std::pow(m_deceleration, dt);
    // Decay alone only approaches zero, so movement below one canvas unit per second is cut off.
    if (glm::length(m_velocity) < 1.0f) {
        m_velocity = Vec2{0.0f};
    }
}

}  // namespace engine::ui

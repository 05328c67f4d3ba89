// rect_transform.cpp -- canvas scaling and the on-demand computation of widget rects.
#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cmath>

#include "engine/core/screen.h"
#include "engine/core/world.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_internal.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

// Works out widget rects on demand, from the hierarchy and the current screen size, and caches
// none of them. CanvasRectOf recurses up to the root canvas, then each level on the way down
// places its child by layout group or by anchors, with size fitters overriding the size. Anchor
// arithmetic runs with y up, while the Rects passed between levels have y down, so each level
// flips twice. Setters write only the transform's own fields, and the next query sees them. The
// CanvasGroup queries are separate walks up the same parents.
Rect Rect::Intersect(const Rect& o) const {
    const float x0 = std::max(x, o.x);
    const float y0 = std::max(y, o.y);
    const float x1 = std::min(x + width, o.x + o.width);
    const float y1 = std::min(y + height, o.y + o.height);
    return Rect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

void Canvas::OnCreate() {
    GetUi(GetWorld());  // canvases bring the UI system (and input) with them
}

// Both ratios are kept above zero by the max calls, so log2 stays finite even for an empty screen
// or reference size. With a 1280x720 reference and match 0.5, a 2560x720 screen gives ratios 2 and
// 1 and a scale of 2^0.5, about 1.41.
float Canvas::ScaleFactor() const {
    if (m_scaleMode == ScaleMode::ConstantPixelSize) {
        return m_constantScale;
    }
    const Screen& screen = GetWorld().ClassState<Screen>();
    const float sx = static_cast<float>(std::max(1, screen.width)) / std::max(1.0f, m_referenceResolution.x);
    const float sy = static_cast<float>(std::max(1, screen.height)) / std::max(1.0f, m_referenceResolution.y);
    // A blend in log space keeps a screen twice as wide and half as high at scale 1 with match 0.5.
    return std::exp2(math::Lerp(std::log2(sx), std::log2(sy), m_match));
}

// At 1920x1080 with a 1280x720 reference the scale is 1.5, so the canvas is again 1280x720 units.
// When the aspect ratio differs from the reference, the size does too.
Vec2 Canvas::Size() const {
    const Screen& screen = GetWorld().ClassState<Screen>();
    const float s = ScaleFactor();
    return Vec2{static_cast<float>(screen.width) / s, static_cast<float>(screen.height) / s};
}

Canvas* CanvasOf(const Object& object) {
    // The root-most canvas: nested canvases lay out as plain widgets.
    Canvas* found = nullptr;
    for (const Transform* t = &object.GetTransform(); t; t = t->Parent()) {
        if (Canvas* c = t->GetObject().GetComponent<Canvas>()) {
            found = c;
        }
    }
    // The last hit on the way up wins, so this is the topmost canvas and not the nearest one. It
    // is null when no object on the path has a canvas.
    return found;
}

namespace {

float CanvasHeight(const Object& object) {
    const Canvas* c = CanvasOf(object);
    return c ? c->Size().y : 0.0f;
}

const LayoutGroup* ActiveGroup(const Object& object) {
    const LayoutGroup* g = object.GetComponent<LayoutGroup>();
    return g && g->Enabled() ? g : nullptr;
}

}  // namespace

// The first source that applies decides: an enabled layout group, then a text, then SizeDelta. The
// width matters only to the first two, and to a text only when it wraps; otherwise the text is
// measured with width 0.
float detail::PreferredHeightOf(const Object& object, float width) {
    if (const LayoutGroup* g = ActiveGroup(object)) {
        return g->PreferredHeight(width);
    }
    if (const auto* text = object.GetComponent<Text>()) {
        return MeasureTextOf(*text, text->Wrap() ? width : 0.0f).y;
    }
    const auto* rt = object.GetComponent<RectTransform>();
    return rt ? rt->SizeDelta().y : 0.0f;
}

float detail::PreferredWidthOf(const Object& object) {
    if (const LayoutGroup* g = ActiveGroup(object)) {
        return g->PreferredWidth();
    }
    if (const auto* text = object.GetComponent<Text>()) {
        return MeasureTextOf(*text, 0.0f).x;
    }
    const auto* rt = object.GetComponent<RectTransform>();
    return rt ? rt->SizeDelta().x : 0.0f;
}

Rect CanvasRectOf(const Object& object) {
    const Transform* parent = object.GetTransform().Parent();
    // Only a canvas with no other canvas above it takes the screen-derived size. A nested one
    // falls through and is placed in its parent like a plain widget.
    if (const Canvas* c = object.GetComponent<Canvas>(); c && (!parent || !CanvasOf(parent->GetObject()))) {
        const Vec2 size = c->Size();
        return Rect{0.0f, 0.0f, size.x, size.y};
    }
    if (!parent) {
        return Rect{};
    }
    const Object& parentObject = parent->GetObject();
    const Rect p = CanvasRectOf(parentObject);
    // The group's answer is final: the child's anchors and the fitter branch below are not
    // reached. A child that is itself inactive is placed by its own anchors instead.
    if (const LayoutGroup* g = ActiveGroup(parentObject); g && object.ActiveSelf()) {
        return g->ChildRect(object, p);
    }
    const RectTransform* rt = object.GetComponent<RectTransform>();
    if (!rt) {
        return p;
    }
    const float canvasH = CanvasHeight(object);
    // On a canvas 720 high, a parent at y 100 with height 200 has its bottom at 720 - 100 - 200 =
    // 420 counted upwards.
    const float pUp = canvasH - p.y - p.height;  // the parent's bottom, y up
    const Vec2 amin = rt->AnchorMin(), amax = rt->AnchorMax(), pivot = rt->Pivot();
    const float minX = p.x + amin.x * p.width, maxX = p.x + amax.x * p.width;
    const float minY = pUp + amin.y * p.height, maxY = pUp + amax.y * p.height;
    float w = maxX - minX + rt->SizeDelta().x;
    float h = maxY - minY + rt->SizeDelta().y;
    if (const auto* fit = object.GetComponent<ContentSizeFitter>(); fit && fit->Enabled()) {
        // Width is settled before height because wrapped text and layout groups derive their
        // height from it.
        if (fit->HorizontalFit() == FitMode::PreferredSize) {
            w = detail::PreferredWidthOf(object);
        }
        if (fit->VerticalFit() == FitMode::PreferredSize) {
            h = detail::PreferredHeightOf(object, w);
        }
    }
    // The pivot point is taken from the anchor span, not from the final size, so a fitter that
    // changes w or h grows the widget around its pivot. The unclamped lerp allows pivots outside
    // 0..1.
    const float pivotX = math::LerpUnclamped(minX, maxX, pivot.x) + rt->AnchoredPosition().x;
    const float pivotY = math::LerpUnclamped(minY, maxY, pivot.y) + rt->AnchoredPosition().y;
    const float x = pivotX - pivot.x * w;
    const float yUp = pivotY - pivot.y * h;
    // Flips back to y down. In a 1280x720 parent filling the canvas, anchors and pivot (0.5, 1),
    // position (0, -10) and size 200x50 give a pivot at (640, 710), x 540 and yUp 660, so y is 720
    // - 660 - 50 = 10.
    return Rect{x, canvasH - yUp - h, w, h};
}

Rect RectTransform::CanvasRect() const {
    return CanvasRectOf(GetObject());
}

Rect RectTransform::ScreenRect() const {
    const Canvas* c = CanvasOf(GetObject());
    const float s = c ? c->ScaleFactor() : 1.0f;
    const Rect r = CanvasRect();
    return Rect{r.x * s, r.y * s, r.width * s, r.height * s};
}

void RectTransform::SetSize(Vec2 size) {
    SetWidth(size.x);
    SetHeight(size.y);
}

void RectTransform::SetWidth(float width) {
    const Transform* parent = GetTransform().Parent();
    const float pw = parent ? CanvasRectOf(parent->GetObject()).width : 0.0f;
    // Inverts the size formula of CanvasRectOf. Anchors spanning an 800-wide parent and a wanted
    // width of 300 give a delta of -500. The result fits the parent's width at the time of the
    // call; with stretched anchors the widget still follows later parent changes.
    m_sizeDelta.x = width - (m_anchorMax.x - m_anchorMin.x) * pw;
}

void RectTransform::SetHeight(float height) {
    const Transform* parent = GetTransform().Parent();
    const float ph = parent ? CanvasRectOf(parent->GetObject()).height : 0.0f;
    m_sizeDelta.y = height - (m_anchorMax.y - m_anchorMin.y) * ph;
}

void RectTransform::Place(Vec2 anchorAndPivot, Vec2 position, Vec2 size) {
    m_anchorMin = m_anchorMax = m_pivot = anchorAndPivot;
    m_anchoredPosition = position;
    m_sizeDelta = size;
}

void RectTransform::Stretch(float inset) {
    m_anchorMin = Vec2{0.0f};
    m_anchorMax = Vec2{1.0f};
    m_pivot = Vec2{0.5f};
    m_anchoredPosition = Vec2{0.0f};
    // The delta removes the inset once per side, and the centred pivot splits it evenly: inset 10
    // in a parent 400 wide gives a width of 380 starting at 10.
    m_sizeDelta = Vec2{-2.0f * inset};
}

float GroupAlpha(const Object& object) {
    float alpha = 1.0f;
    for (const Transform* t = &object.GetTransform(); t; t = t->Parent()) {
        if (const auto* g = t->GetObject().GetComponent<CanvasGroup>(); g && g->Enabled()) {
            alpha *= g->Alpha();
            // Tested after the multiplication, so a group that ignores its parents still applies
            // its own alpha. A disabled group neither fades nor stops the walk.
            if (g->IgnoreParentGroups()) {
                break;
            }
        }
    }
    return alpha;
}

bool GroupsAllowInteraction(const Object& object) {
    for (const Transform* t = &object.GetTransform(); t; t = t->Parent()) {
        if (const auto* g = t->GetObject().GetComponent<CanvasGroup>(); g && g->Enabled()) {
            // The group's own flag is checked before IgnoreParentGroups, so ignoring parents
            // cannot lift the group's own block. One refusal on the path is enough.
            if (!g->Interactable()) {
                return false;
            }
            if (g->IgnoreParentGroups()) {
                break;
            }
        }
    }
    return true;
}

bool GroupsBlockRaycasts(const Object& object) {
    for (const Transform* t = &object.GetTransform(); t; t = t->Parent()) {
        if (const auto* g = t->GetObject().GetComponent<CanvasGroup>(); g && g->Enabled()) {
            // Same order as in GroupsAllowInteraction: a group's own setting counts even when it
            // cuts off the groups above it.
            if (!g->BlocksRaycasts()) {
                return false;
            }
            if (g->IgnoreParentGroups()) {
                break;
            }
        }
    }
    return true;
}

}  // namespace engine::ui

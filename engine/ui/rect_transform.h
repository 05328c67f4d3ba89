// rect_transform.h -- the 2D layout of UI widgets: canvases (roots, scaling, sort order), rect transforms
// (anchors, pivot, position, size) and canvas groups (alpha, interaction, raycast blocking).
#pragma once

#include "engine/core/component_registry.h"
#include "engine/math/math.h"

namespace engine::ui {

/// A rectangle with y from the top: pixels on the screen, or canvas units.
struct Rect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    bool Contains(Vec2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
    Vec2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
    Vec2 Size() const { return {width, height}; }
    /// The overlap of two rects (zero size when they do not overlap).
    Rect Intersect(const Rect& o) const;
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };

/// Root of a UI tree, drawn over the game. Everything below it is laid out in canvas units; a canvas unit is
/// ScaleFactor() pixels. Canvases draw in ascending sort order (ties: creation order); the last drawn
/// receives pointers first.
class Canvas : public Registered<Canvas> {
public:
    int SortOrder() const { return m_sortOrder; }
    void SetSortOrder(int order) { m_sortOrder = order; }
    ScaleMode GetScaleMode() const { return m_scaleMode; }
    void SetScaleMode(ScaleMode mode) { m_scaleMode = mode; }
    /// The design size of the layout; with ScaleWithScreenSize the canvas grows or shrinks to the screen.
    Vec2 ReferenceResolution() const { return m_referenceResolution; }
    void SetReferenceResolution(Vec2 size) { m_referenceResolution = size; }
    /// 0 follows the screen width, 1 the height, in between a logarithmic blend.
    float MatchWidthOrHeight() const { return m_match; }
    void SetMatchWidthOrHeight(float match) { m_match = math::Clamp01(match); }
    /// Pixels per canvas unit with ConstantPixelSize.
    void SetScaleFactor(float scale) { m_constantScale = scale > 0.0f ? scale : 1.0f; }

    /// Pixels per canvas unit for the world's current screen size.
    float ScaleFactor() const;
    /// The canvas size in canvas units.
    Vec2 Size() const;

protected:
    void OnCreate() override;

private:
    int m_sortOrder = 0;
    ScaleMode m_scaleMode = ScaleMode::ScaleWithScreenSize;
    Vec2 m_referenceResolution{1280.0f, 720.0f};
    float m_match = 0.5f;
    float m_constantScale = 1.0f;
};

/// Where a widget sits inside its parent's rect. Anchors and pivot are fractions of the parent (x right,
/// y up: (0,0) bottom-left, (1,1) top-right). The widget's size is the anchors' span plus SizeDelta; its
/// pivot lies AnchoredPosition (canvas units, y up) away from the anchors' reference point. An object under a
/// canvas without a RectTransform fills its parent.
class RectTransform : public Component {
public:
    Vec2 AnchorMin() const { return m_anchorMin; }
    Vec2 AnchorMax() const { return m_anchorMax; }
    Vec2 Pivot() const { return m_pivot; }
    Vec2 AnchoredPosition() const { return m_anchoredPosition; }
    Vec2 SizeDelta() const { return m_sizeDelta; }
    void SetAnchorMin(Vec2 v) { m_anchorMin = v; }
    void SetAnchorMax(Vec2 v) { m_anchorMax = v; }
    void SetAnchors(Vec2 min, Vec2 max) {
        m_anchorMin = min;
        m_anchorMax = max;
    }
    void SetPivot(Vec2 v) { m_pivot = v; }
    void SetAnchoredPosition(Vec2 v) { m_anchoredPosition = v; }
    void SetSizeDelta(Vec2 v) { m_sizeDelta = v; }
    /// Sets SizeDelta so the widget is `size` canvas units big with its current anchors and parent.
    void SetSize(Vec2 size);
    void SetWidth(float width);
    void SetHeight(float height);
    /// Shorthand: anchors and pivot at one point of the parent (e.g. {0.5, 1} top centre), position, size.
    void Place(Vec2 anchorAndPivot, Vec2 position, Vec2 size);
    /// Fills the parent, inset by `inset` canvas units on every side.
    void Stretch(float inset = 0.0f);

    /// The rect in canvas units, y from the top of the canvas (layout groups and size fitters applied).
    Rect CanvasRect() const;
    /// The rect in screen pixels, y from the top.
    Rect ScreenRect() const;
    Vec2 Size() const { return CanvasRect().Size(); }

private:
    Vec2 m_anchorMin{0.5f};
    Vec2 m_anchorMax{0.5f};
    Vec2 m_pivot{0.5f};
    Vec2 m_anchoredPosition{0.0f};
    Vec2 m_sizeDelta{100.0f, 100.0f};
};

/// Fades and gates a whole subtree: alpha multiplies down the tree; interactable false disables every
/// selectable below; blocksRaycasts false lets pointers pass through the subtree.
class CanvasGroup : public Component {
public:
    float Alpha() const { return m_alpha; }
    void SetAlpha(float alpha) { m_alpha = math::Clamp01(alpha); }
    bool Interactable() const { return m_interactable; }
    void SetInteractable(bool on) { m_interactable = on; }
    bool BlocksRaycasts() const { return m_blocksRaycasts; }
    void SetBlocksRaycasts(bool on) { m_blocksRaycasts = on; }
    /// Stops the groups above from applying to this subtree.
    bool IgnoreParentGroups() const { return m_ignoreParentGroups; }
    void SetIgnoreParentGroups(bool on) { m_ignoreParentGroups = on; }

private:
    float m_alpha = 1.0f;
    bool m_interactable = true;
    bool m_blocksRaycasts = true;
    bool m_ignoreParentGroups = false;
};

/// The canvas an object belongs to (its own or the nearest above), or null.
Canvas* CanvasOf(const Object& object);
/// The rect of any object under a canvas (canvas units, y from the top), RectTransform or not.
Rect CanvasRectOf(const Object& object);
/// Product of the CanvasGroup alphas from the object up (stopping at IgnoreParentGroups).
float GroupAlpha(const Object& object);
bool GroupsAllowInteraction(const Object& object);
bool GroupsBlockRaycasts(const Object& object);

}  // namespace engine::ui

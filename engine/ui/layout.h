// layout.h -- containers that place their children (vertical list, grid) and size fitting, so container
// heights follow their children.
#pragma once

#include "engine/core/component.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

struct Padding {
    float left = 0, right = 0, top = 0, bottom = 0;
};

/// Places its active children; their own anchors and position are ignored while the group is enabled.
class LayoutGroup : public Component {
public:
    const Padding& GetPadding() const { return m_padding; }
    void SetPadding(Padding p) { m_padding = p; }
    TextAnchor ChildAlignment() const { return m_alignment; }
    void SetChildAlignment(TextAnchor a) { m_alignment = a; }

    /// The child's rect in canvas units (y from the top of the canvas), given this container's rect.
    virtual Rect ChildRect(const Object& child, const Rect& container) const = 0;
    /// The height the children need (padding included), for content size fitting.
    virtual float PreferredHeight(float containerWidth) const = 0;
    virtual float PreferredWidth() const = 0;

protected:
    /// Active children that take part in the layout, in sibling order.
    std::vector<const Object*> LayoutChildren() const;

private:
    Padding m_padding;
    TextAnchor m_alignment = TextAnchor::UpperLeft;
};

/// Children one below the other. Each child keeps its own height (SizeDelta().y, or its own fitted size)
/// unless childControlHeight; its width is the container's when childControlWidth or childForceExpandWidth,
/// else its own.
class VerticalLayoutGroup : public LayoutGroup {
public:
    float Spacing() const { return m_spacing; }
    void SetSpacing(float s) { m_spacing = s; }
    void SetChildControlWidth(bool on) { m_controlWidth = on; }
    void SetChildForceExpandWidth(bool on) { m_expandWidth = on; }
    /// Children share the container's height equally.
    void SetChildControlHeight(bool on) { m_controlHeight = on; }

    Rect ChildRect(const Object& child, const Rect& container) const override;
    float PreferredHeight(float containerWidth) const override;
    float PreferredWidth() const override;

private:
    float m_spacing = 0.0f;
    bool m_controlWidth = true;
    bool m_expandWidth = true;
    bool m_controlHeight = false;
};

enum class GridConstraint { Flexible, FixedColumnCount, FixedRowCount };

/// Children in cells of one size, left to right then top to bottom.
class GridLayoutGroup : public LayoutGroup {
public:
    Vec2 CellSize() const { return m_cell; }
    void SetCellSize(Vec2 size) { m_cell = size; }
    Vec2 Spacing() const { return m_spacing; }
    void SetSpacing(Vec2 s) { m_spacing = s; }
    void SetConstraint(GridConstraint c, int count = 1) {
        m_constraint = c;
        m_constraintCount = count < 1 ? 1 : count;
    }
    /// Columns for a container of this width.
    int Columns(float containerWidth) const;

    Rect ChildRect(const Object& child, const Rect& container) const override;
    float PreferredHeight(float containerWidth) const override;
    float PreferredWidth() const override;

private:
    Vec2 m_cell{100.0f, 100.0f};
    Vec2 m_spacing{0.0f};
    GridConstraint m_constraint = GridConstraint::Flexible;
    int m_constraintCount = 1;
};

enum class FitMode { Unconstrained, PreferredSize };

/// Sizes its own widget to what its layout group (or text) needs, keeping the pivot in place.
class ContentSizeFitter : public Component {
public:
    FitMode HorizontalFit() const { return m_horizontal; }
    FitMode VerticalFit() const { return m_vertical; }
    void SetHorizontalFit(FitMode m) { m_horizontal = m; }
    void SetVerticalFit(FitMode m) { m_vertical = m; }

private:
    FitMode m_horizontal = FitMode::Unconstrained;
    FitMode m_vertical = FitMode::PreferredSize;
};

}  // namespace engine::ui

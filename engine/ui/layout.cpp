// layout.cpp -- vertical and grid placement of children, and the sizes containers need for them.
#include "engine/ui/layout.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "engine/ui/ui_internal.h"

namespace engine::ui {

namespace {

// Horizontal share of an anchor: 0 left, 0.5 centre, 1 right; vertical: 0 top, 0.5 middle, 1 bottom.
float AlignX(TextAnchor a) {
    // Relies on TextAnchor listing its values row by row, three to a row: LowerCenter is 7, and 7
    // % 3 = 1 gives 0.5.
    const int i = static_cast<int>(a) % 3;
    return static_cast<float>(i) * 0.5f;
}
float AlignY(TextAnchor a) {
    // The same numbering gives the row: 7 / 3 = 2, so LowerCenter yields 1, the bottom.
    const int i = static_cast<int>(a) / 3;
    return static_cast<float>(i) * 0.5f;
}

float OwnWidth(const Object& child) {
    const auto* rt = child.GetComponent<RectTransform>();
    return rt ? rt->SizeDelta().x : 0.0f;
}

// An enabled fitter set to PreferredSize overrides the child's own height; the width is handed on
// for that calculation.
float FittedOrOwnHeight(const Object& child, float width) {
    if (const auto* fit = child.GetComponent<ContentSizeFitter>();
        fit && fit->Enabled() && fit->VerticalFit() == FitMode::PreferredSize) {
        return detail::PreferredHeightOf(child, width);
    }
    const auto* rt = child.GetComponent<RectTransform>();
    return rt ? rt->SizeDelta().y : 0.0f;
}

}  // namespace

// Keeps the order of the transform's children. Placement and preferred sizes both start from this
// list, so an inactive or destroyed child takes up neither a slot nor spacing in either.
std::vector<const Object*> LayoutGroup::LayoutChildren() const {
    std::vector<const Object*> out;
    for (const Transform* t : GetTransform().Children()) {
        const Object& o = t->GetObject();
        if (o.ActiveSelf() && !o.IsDestroyed()) {
            out.push_back(&o);
        }
    }
    return out;
}

// Walks the whole stack again for each child asked about, so no positions are stored that could go
// stale. A child outside the layout gets an empty rect at the padded corner.
Rect VerticalLayoutGroup::ChildRect(const Object& child, const Rect& container) const {
    const Padding& pad = GetPadding();
    const auto children = LayoutChildren();
    const float innerW = container.width - pad.left - pad.right;
    const float innerH = container.height - pad.top - pad.bottom;
    const auto n = static_cast<float>(children.size());
    auto widthOf = [&](const Object& c) { return m_controlWidth || m_expandWidth ? innerW : OwnWidth(c); };
    auto heightOf = [&](const Object& c) {
        // Controlled heights share what the gaps leave: 110 high with spacing 10 and three
        // children gives (110 - 20) / 3 = 30 each.
        return m_controlHeight ? std::max(0.0f, (innerH - m_spacing * (n - 1.0f)) / std::max(1.0f, n))
                               : FittedOrOwnHeight(c, widthOf(c));
    };
    float total = 0.0f;
    float before = 0.0f;
    bool seen = false;
    for (const Object* c : children) {
        if (c == &child) {
            seen = true;
            // Taken before the child's own height is added, so it is the offset of its top edge.
            before = total;
        }
        total += heightOf(*c) + m_spacing;
    }
    // Drops the gap after the last child: heights 20 and 30 with spacing 5 add up to 60, then 55.
    // The clamp covers an empty list.
    total = std::max(0.0f, total - m_spacing);
    if (!seen) {
        return Rect{container.x + pad.left, container.y + pad.top, 0.0f, 0.0f};
    }
    const float w = widthOf(child);
    const float h = heightOf(child);
    // A stack taller than the container gets no offset, so it starts at the top and runs over the
    // bottom whatever the alignment.
    const float extraY = std::max(0.0f, innerH - total) * AlignY(ChildAlignment());
    // Not clamped, unlike the vertical offset: a centred child 140 wide in 100 starts 20 left of
    // the inner area.
    const float x = container.x + pad.left + (innerW - w) * AlignX(ChildAlignment());
    return Rect{x, container.y + pad.top + extraY + before, w, h};
}

// Uses the children's own or fitted heights even when m_controlHeight is on, because the shared
// height in ChildRect derives from the container height, which is what is being asked for here.
float VerticalLayoutGroup::PreferredHeight(float containerWidth) const {
    const Padding& pad = GetPadding();
    const auto children = LayoutChildren();
    float total = pad.top + pad.bottom;
    const float innerW = containerWidth - pad.left - pad.right;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const float w = m_controlWidth || m_expandWidth ? innerW : OwnWidth(*children[i]);
        total += FittedOrOwnHeight(*children[i], w) + (i > 0 ? m_spacing : 0.0f);
    }
    return total;
}

float VerticalLayoutGroup::PreferredWidth() const {
    float w = 0.0f;
    for (const Object* c : LayoutChildren()) {
        w = std::max(w, detail::PreferredWidthOf(*c));
    }
    return w + GetPadding().left + GetPadding().right;
}

// Callers divide by the result, so a fixed count must be at least 1.
int GridLayoutGroup::Columns(float containerWidth) const {
    const auto n = static_cast<int>(LayoutChildren().size());
    switch (m_constraint) {
        case GridConstraint::FixedColumnCount:
            return m_constraintCount;
        case GridConstraint::FixedRowCount:
            // Rounds up so that all children fit in the given rows: 7 children in 3 rows need (7 +
            // 2) / 3 = 3 columns.
            return std::max(1, (n + m_constraintCount - 1) / m_constraintCount);
        case GridConstraint::Flexible:
        default: {
            const float inner = containerWidth - GetPadding().left - GetPadding().right;
            const float step = m_cell.x + m_spacing.x;
            // The last column needs no gap after it, so one spacing is added to the width: cells
            // of 50 with spacing 10 in 170 give 180 / 60 = 3. The small addend keeps an exact fit
            // from rounding down a column.
            return step > 0.0f
                       ? std::max(1, static_cast<int>(std::floor((inner + m_spacing.x) / step + 1e-4f)))
                       : 1;
        }
    }
}

Rect GridLayoutGroup::ChildRect(const Object& child, const Rect& container) const {
    const Padding& pad = GetPadding();
    const auto children = LayoutChildren();
    const int cols = Columns(container.width);
    const auto it = std::find(children.begin(), children.end(), &child);
    if (it == children.end()) {
        return Rect{container.x + pad.left, container.y + pad.top, 0.0f, 0.0f};
    }
    const int index = static_cast<int>(it - children.begin());
    const int n = static_cast<int>(children.size());
    // With fewer children than columns, only the occupied columns count towards the aligned width.
    const int usedCols = std::min(cols, n);
    const int rows = (n + cols - 1) / cols;
    const float usedW =
        static_cast<float>(usedCols) * m_cell.x + static_cast<float>(usedCols - 1) * m_spacing.x;
    const float usedH = static_cast<float>(rows) * m_cell.y + static_cast<float>(rows - 1) * m_spacing.y;
    const float innerW = container.width - pad.left - pad.right;
    const float innerH = container.height - pad.top - pad.bottom;
    // The block is aligned as a whole, so a partly filled last row still starts at its left edge.
    const float x0 = container.x + pad.left + std::max(0.0f, innerW - usedW) * AlignX(ChildAlignment());
    const float y0 = container.y + pad.top + std::max(0.0f, innerH - usedH) * AlignY(ChildAlignment());
    // Cells fill row by row: with 4 columns, index 5 lands in row 1, column 1.
    const int row = index / cols;
    const int col = index % cols;
    return Rect{x0 + static_cast<float>(col) * (m_cell.x + m_spacing.x),
                y0 + static_cast<float>(row) * (m_cell.y + m_spacing.y), m_cell.x, m_cell.y};
}

float GridLayoutGroup::PreferredHeight(float containerWidth) const {
    const int n = static_cast<int>(LayoutChildren().size());
    const int cols = Columns(containerWidth);
    const int rows = (n + cols - 1) / cols;
    // Without children rows is 0, and the test avoids counting a negative gap.
    const float body =
        rows > 0 ? static_cast<float>(rows) * m_cell.y + static_cast<float>(rows - 1) * m_spacing.y : 0.0f;
    return GetPadding().top + GetPadding().bottom + body;
}

float GridLayoutGroup::PreferredWidth() const {
    const int n = static_cast<int>(LayoutChildren().size());
    // A flexible grid prefers one row holding all children. The fixed modes do not read the width,
    // so 0 is enough there.
    const int cols = m_constraint == GridConstraint::Flexible ? n : std::min(n, Columns(0.0f));
    const float body =
        cols > 0 ? static_cast<float>(cols) * m_cell.x + static_cast<float>(cols - 1) * m_spacing.x : 0.0f;
    return GetPadding().left + GetPadding().right + body;
}

}  // namespace engine::ui

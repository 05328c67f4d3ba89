// draw_list.h -- the headless half of drawing: the UI trees and GUI commands flattened into screen-space draw
// items, in order, which the ImGui drawer then submits.
#pragma once

#include <string>
#include <vector>

#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/rich_text.h"
#include "engine/ui/ui_system.h"

namespace engine {
class World;
}

namespace engine::ui {

struct DrawItem {
    enum class Kind { FilledRect, RectOutline, Texture, Text, PushClip, PopClip };
    Kind kind = Kind::FilledRect;
    /// Screen pixels, y from the top.
    Rect rect;
    /// Already multiplied by tints and group alpha.
    Color color{1, 1, 1, 1};
    TextureId texture = 0;
    float rounding = 0.0f;
    // Text items: one piece of one style, laid out already; rect.x/y is its top-left corner.
    std::string text;
    /// Pixels.
    float fontSize = 0.0f;
    /// Drawn twice, one pixel apart.
    bool bold = false;
    /// The object drawn (null for GUI commands), for tests.
    const Object* source = nullptr;
};

/// Lays out styled runs inside rect (pixels): words wrap at the width when wrap is set, '\n' breaks lines,
/// lines align by the anchor. Returns one Text item per piece (source unset).
std::vector<DrawItem> LayoutText(const std::vector<TextRun>& runs, const Rect& rect, float fontSize,
                                 Color color, bool bold, TextAnchor alignment, bool wrap,
                                 const TextMeasurer& measure);

/// Everything DrawUi draws this frame: first the GUI commands of the OnGui pass, then every active canvas.
std::vector<DrawItem> CollectDrawItems(World& world);

}  // namespace engine::ui

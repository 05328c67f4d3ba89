// draw_list.h -- the headless half of drawing: the UI trees and GUI commands flattened into screen-space draw
// items, in order, which the ImGui drawer then submits.
#pragma once

#include <string>
#include <vector>

#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/rich_text.h"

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
    // Text items:
    std::vector<TextRun> runs;
    /// Pixels.
    float fontSize = 0.0f;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = false;
    bool bold = false;
    /// Where the caret is drawn (pixels), for a focused input field; negative x: none.
    Vec2 caret{-1.0f, -1.0f};
    /// The object drawn (null for GUI commands), for tests.
    const Object* source = nullptr;
};

/// Everything DrawUi draws this frame: first the GUI commands of the OnGui pass, then every active canvas.
std::vector<DrawItem> CollectDrawItems(World& world);

}  // namespace engine::ui

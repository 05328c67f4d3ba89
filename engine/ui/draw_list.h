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
    /// The face: bold and italic each come from a face of their own when the font has one.
    bool bold = false;
    bool italic = false;
    /// The object drawn (null for GUI commands), for tests.
    const Object* source = nullptr;
};

/// Lays out styled runs inside rect (pixels): words wrap at the width when wrap is set, '\n' breaks lines,
/// lines align by the anchor; each piece is measured in its own face. Pieces of different sizes on a line
/// share the baseline, which lies ascent (a fraction of a piece's height) below its top; 1 aligns bottoms.
/// Returns one Text item per piece (source unset).
std::vector<DrawItem> LayoutText(const std::vector<TextRun>& runs, const Rect& rect, float fontSize,
                                 Color color, bool bold, TextAnchor alignment, bool wrap,
                                 const TextMeasurer& measure, float ascent = 1.0f);

/// The size styled runs take when laid out from the top-left (wrapWidth <= 0: no wrapping).
Vec2 MeasureRuns(const std::vector<TextRun>& runs, float fontSize, bool bold, float wrapWidth,
                 const TextMeasurer& measure);

/// The size of a Text component's text as drawn (its markup, faces and sizes applied), canvas units.
Vec2 MeasureTextOf(const Text& text, float wrapWidth);
struct GuiStyle;
/// The size of a GUI label's text in this style, pixels, padding not included.
Vec2 MeasureGuiText(World& world, const GuiStyle& style, std::string_view text);

/// Everything DrawUi draws this frame: first the GUI commands of the OnGui pass, then every active canvas.
std::vector<DrawItem> CollectDrawItems(World& world);

}  // namespace engine::ui

// draw_list.cpp -- flattening of GUI commands and widget trees into positioned draw items, text layout
// included, so everything but the final ImGui calls runs (and is tested) headless.
#include "engine/ui/draw_list.h"

#include <algorithm>

#include "engine/core/world.h"
#include "engine/ui/fonts.h"
#include "engine/ui/gui.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_internal.h"

namespace engine::ui {

namespace {

Color Mul(Color a, Color b) {
    return Color{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}
// Scales the existing alpha instead of replacing it, so an already translucent colour gets fainter
// still: alpha 0.5 in a group at 0.5 ends at 0.25.
Color WithAlpha(Color c, float alpha) {
    c.a *= alpha;
    return c;
}

// Wraps the text in one unstyled run, so markup characters stay literal and the text goes through
// the same layout as parsed rich text. Empty text still gives one run.
std::vector<TextRun> PlainRuns(const std::string& text) {
    std::vector<TextRun> runs(1);
    runs[0].text = text;
    return runs;
}

// The returned function holds a reference to ui, so it must not outlive the UiSystem.
TextMeasurer UiMeasurer(const UiSystem& ui) {
    return [&ui](std::string_view t, float size, float wrap, FontFace face) {
        return ui.MeasureText(t, size, wrap, face);
    };
}

// A stretch of one line drawn in a single style. The width includes trailing spaces, so the next
// piece starts in the right place.
struct Piece {
    std::string text;
    float width = 0.0f;
    float size = 0.0f;
    Color color;
    bool bold = false;
    bool italic = false;
};

// The height is kept beside the items because empty lines take up space but produce no item, so it
// could not be worked out from the items alone.
struct Laid {
    std::vector<DrawItem> items;
    float height = 0.0f;
};

// Works in two passes. The first splits the runs into words and gathers them into lines of
// same-styled pieces; the second stacks the lines by the anchor and emits one Text item per piece.
// Positions have to wait for the second pass because the vertical start needs the total height and
// each line's offset needs its final width.
Laid Lay(const std::vector<TextRun>& runs, const Rect& rect, float fontSize, Color color, bool bold,
         TextAnchor alignment, bool wrap, const TextMeasurer& measure, float ascent) {
    // There is a line from the start, so empty text still has the height of one base-size line.
    std::vector<std::vector<Piece>> lines(1);
    std::vector<float> lineWidths(1, 0.0f);
    // Lines and lineWidths grow together; the wrap test reads the last entry of both as the same
    // line.
    auto newLine = [&] {
        lines.emplace_back();
        lineWidths.push_back(0.0f);
    };
    for (const TextRun& run : runs) {
        const float size = run.size.value_or(fontSize);
        // A run's own colour replaces red, green and blue, but its alpha is multiplied by the base
        // alpha. Group fading therefore reaches coloured markup too: an opaque run in text at
        // alpha 0.5 is drawn at 0.5.
        const Color c =
            run.color ? Color{run.color->r, run.color->g, run.color->b, run.color->a * color.a} : color;
        const bool b = bold || run.bold;
        const FontFace face = FaceOf(b, run.italic);
        std::size_t i = 0;
        while (i < run.text.size()) {
            if (run.text[i] == '\n') {
                newLine();
                ++i;
                continue;
            }
            // One word with the spaces after it.
            std::size_t j = i;
            // The character at i is not a line break here, so the two loops together take at least
            // one character and the outer loop always moves on. Spaces at the start of a run form
            // a word of their own.
            while (j < run.text.size() && run.text[j] != ' ' && run.text[j] != '\n') {
                ++j;
            }
            while (j < run.text.size() && run.text[j] == ' ') {
                ++j;
            }
            const std::string word = run.text.substr(i, j - i);
            std::string trimmed = word;
            while (!trimmed.empty() && trimmed.back() == ' ') {
                trimmed.pop_back();
            }
            // The wrap test uses the width without trailing spaces, so a word that just fits stays
            // on its line and only its spaces hang over the edge.
            const float wordW = measure(trimmed, size, 0.0f, face).x;
            // The first word on a line is never moved, so a word wider than the rect overflows
            // instead of leaving an empty line behind. The small tolerance keeps rounding from
            // wrapping text in a rect that was measured to fit it exactly.
            if (wrap && lineWidths.back() > 0.0f && lineWidths.back() + wordW > rect.width + 1e-3f) {
                newLine();
            }
            const float fullW = measure(word, size, 0.0f, face).x;
            // Taken only after a possible newLine, which can reallocate the vector and would leave
            // an earlier reference dangling.
            auto& line = lines.back();
            // Words in the same style join the previous piece, even across runs, so a plain line
            // becomes one item. The joined width is the sum of the word widths; the text is not
            // measured again.
            if (!line.empty() && line.back().size == size && line.back().color == c &&
                line.back().bold == b && line.back().italic == run.italic) {
                line.back().text += word;
                line.back().width += fullW;
            } else {
                line.push_back(Piece{word, fullW, size, c, b, run.italic});
            }
            lineWidths.back() += fullW;
            i = j;
        }
    }
    // Line heights follow the largest size on the line; empty lines keep the base size.
    std::vector<float> heights;
    float total = 0.0f;
    for (const auto& line : lines) {
        float h = measure("A", fontSize, 0.0f, FontFace::Regular).y;
        for (const Piece& p : line) {
            h = std::max(h, measure("A", p.size, 0.0f, FontFace::Regular).y);
        }
        heights.push_back(h);
        total += h;
    }
    Laid laid;
    laid.height = total;
    std::vector<DrawItem>& out = laid.items;
    // Relies on the order of TextAnchor, three columns per row: LowerCenter is 7, giving column 1
    // and row 2. Multiplied by 0.5, the index becomes 0, half or all of the free space.
    const int col = static_cast<int>(alignment) % 3;
    const int row = static_cast<int>(alignment) / 3;
    // The free space may be negative. Text 30 high in a rect 20 high starts 5 above it when
    // centred, overflowing equally at both ends.
    float y = rect.y + (rect.height - total) * static_cast<float>(row) * 0.5f;
    for (std::size_t l = 0; l < lines.size(); ++l) {
        float lineW = 0.0f;
        for (const Piece& p : lines[l]) {
            lineW += p.width;
        }
        // Trailing spaces do not count for alignment.
        if (!lines[l].empty()) {
            const Piece& lastPiece = lines[l].back();
            const std::string& last = lastPiece.text;
            // For "ab  " the last other character is at 1, so 4 - 2 gives 2 spaces. When the piece
            // is all spaces, find_last_not_of returns npos, adding 1 wraps to 0, and the whole
            // length counts.
            const std::size_t spaces = last.size() - std::min(last.size(), last.find_last_not_of(' ') + 1);
            lineW -= measure(std::string(spaces, ' '), lastPiece.size, 0.0f,
                             FaceOf(lastPiece.bold, lastPiece.italic))
                         .x;
        }
        float x = rect.x + (rect.width - lineW) * static_cast<float>(col) * 0.5f;
        for (const Piece& p : lines[l]) {
            DrawItem item;
            item.kind = DrawItem::Kind::Text;
            const float h = measure("A", p.size, 0.0f, FontFace::Regular).y;
            // Moves smaller pieces down to the shared baseline. With a line height of 26, a piece
            // of 13 and an ascent of 0.8, the piece drops by 10.4; its baseline is then at 10.4 +
            // 10.4 = 20.8, the same as 0.8 of 26.
            item.rect = Rect{x, y + (heights[l] - h) * ascent, p.width, h};
            item.text = p.text;
            item.fontSize = p.size;
            item.color = p.color;
            item.bold = p.bold;
            item.italic = p.italic;
            out.push_back(std::move(item));
            x += p.width;
        }
        y += heights[l];
    }
    return laid;
}

}  // namespace

std::vector<DrawItem> LayoutText(const std::vector<TextRun>& runs, const Rect& rect, float fontSize,
                                 Color color, bool bold, TextAnchor alignment, bool wrap,
                                 const TextMeasurer& measure, float ascent) {
    return Lay(runs, rect, fontSize, color, bold, alignment, wrap, measure, ascent).items;
}

// Runs the real layout and takes the furthest right edge, so measuring and drawing break lines
// alike. With the upper left anchor no offset depends on the rect's size, which is why the huge
// width and zero height do no harm. Trailing spaces count towards the width.
Vec2 MeasureRuns(const std::vector<TextRun>& runs, float fontSize, bool bold, float wrapWidth,
                 const TextMeasurer& measure) {
    constexpr float Unbounded = 1e9f;
    const bool wrap = wrapWidth > 0.0f;
    const Laid laid = Lay(runs, Rect{0, 0, wrap ? wrapWidth : Unbounded, 0}, fontSize, Color{}, bold,
                          TextAnchor::UpperLeft, wrap, measure, 1.0f);
    Vec2 size{0.0f, laid.height};
    for (const DrawItem& item : laid.items) {
        size.x = std::max(size.x, item.rect.x + item.rect.width);
    }
    return size;
}

Vec2 MeasureTextOf(const Text& text, float wrapWidth) {
    const auto runs = text.RichText() ? ParseRichText(text.GetText()) : PlainRuns(text.GetText());
    return MeasureRuns(runs, text.FontSize(), text.Bold(), wrapWidth,
                       UiMeasurer(GetUi(text.GetObject().GetWorld())));
}

// Passes no bold and picks the runs as AddGui does, so the result matches what is drawn. The
// style's wordWrap is not applied: only line breaks in the text start new lines.
Vec2 MeasureGuiText(World& world, const GuiStyle& style, std::string_view text) {
    const std::string copy(text);
    const auto runs = style.richText ? ParseRichText(copy) : PlainRuns(copy);
    return MeasureRuns(runs, style.fontSize, false, 0.0f, UiMeasurer(GetUi(world)));
}

namespace {

// Builds the flat item list. AddGui turns one recorded command into items and Tree walks a canvas
// depth first; both append to m_items, whose order is the paint order, so whatever is added later
// covers what came before.
class Collector {
public:
    explicit Collector(World& world) : m_ui(GetUi(world)), m_measure(UiMeasurer(m_ui)) {
        // Headless metrics have no baseline: pieces of a line share its bottom there.
        if (const FontLibrary* fonts = FindFonts(world)) {
            m_ascent = fonts->AscentRatio();
        }
    }

    void AddGui(const GuiCommand& c) {
        const Color tint = c.tint;
        if (c.kind == GuiCommand::Kind::Texture) {
            DrawItem item;
            item.kind = DrawItem::Kind::Texture;
            item.rect = c.rect;
            item.texture = c.texture;
            item.color = tint;
            m_items.push_back(item);
            return;
        }
        // A box adds its background and outline, then goes on to the text below; a label starts at
        // the text, so both place it with the same padding.
        if (c.kind == GuiCommand::Kind::Box) {
            DrawItem bg;
            bg.rect = c.rect;
            bg.color = Mul(c.style.background, tint);
            bg.rounding = 2.0f;
            m_items.push_back(bg);
            DrawItem border = bg;
            border.kind = DrawItem::Kind::RectOutline;
            border.color = Mul(c.style.border, tint);
            m_items.push_back(border);
        }
        const Rect inner{c.rect.x + c.style.paddingX, c.rect.y + c.style.paddingY,
                         c.rect.width - 2 * c.style.paddingX, c.rect.height - 2 * c.style.paddingY};
        const auto runs = c.style.richText ? ParseRichText(c.text) : PlainRuns(c.text);
        Append(LayoutText(runs, inner, c.style.fontSize, Mul(c.style.textColor, tint), false,
                          c.style.alignment, c.style.wordWrap, m_measure, m_ascent),
               nullptr);
    }

    void Tree(const Object& o, float scale) {
        // Returning here skips the children as well, so an inactive parent hides its whole subtree
        // and checking each object's own flag is enough on the way down.
        if (!o.ActiveSelf() || o.IsDestroyed()) {
            return;
        }
        const float alpha = GroupAlpha(o);
        const Rect cr = CanvasRectOf(o);
        // Widget rects are in canvas units; from here on everything is in screen pixels, so corner
        // radii and font sizes need the same scale.
        const Rect r{cr.x * scale, cr.y * scale, cr.width * scale, cr.height * scale};
        const Selectable* sel = o.GetComponent<Selectable>();
        const Color tint = sel ? sel->CurrentTint() : Color{};

        if (const auto* img = o.GetComponent<Image>(); img && img->Enabled()) {
            DrawItem item;
            // A texture set directly wins over the sprite name. If neither yields one, the image
            // becomes a plain coloured rect.
            const TextureId tex = img->Texture() ? img->Texture() : m_ui.FindSprite(img->Sprite());
            item.kind = tex ? DrawItem::Kind::Texture : DrawItem::Kind::FilledRect;
            item.texture = tex;
            item.rect = r;
            // Only the width shrinks, so the left edge stays put: a 200 pixel bar at 0.25 is drawn
            // 50 wide.
            item.rect.width *= img->FillAmount();
            item.color = WithAlpha(Mul(img->GetColor(), tint), alpha);
            item.rounding = img->CornerRadius() * scale;
            item.source = &o;
            m_items.push_back(item);
        }
        if (const auto* text = o.GetComponent<Text>(); text && text->Enabled()) {
            const auto runs = text->RichText() ? ParseRichText(text->GetText()) : PlainRuns(text->GetText());
            auto scaled = runs;
            // Sizes given in markup are in canvas units too and replace the base size in the
            // layout, so they must be scaled here. Runs without a size follow the scaled base
            // size.
            for (TextRun& run : scaled) {
                if (run.size) {
                    run.size = *run.size * scale;
                }
            }
            Append(LayoutText(scaled, r, text->FontSize() * scale, WithAlpha(text->GetColor(), alpha),
                              text->Bold(), text->Alignment(), text->Wrap(), m_measure, m_ascent),
                   &o);
        }
        if (const auto* field = o.GetComponent<InputField>(); field && field->Enabled()) {
            DrawField(*field, r, scale, alpha, &o);
        }
        if (const auto* toggle = o.GetComponent<Toggle>(); toggle && toggle->Enabled()) {
            // The box is a square of the shorter side, at the left edge and centred vertically. In
            // a 100 by 20 rect it is 20 wide, and the mark, inset by 5 on each side, is 10 wide.
            const float side = std::min(r.width, r.height);
            DrawItem box;
            box.kind = DrawItem::Kind::FilledRect;
            box.rect = Rect{r.x, r.y + (r.height - side) * 0.5f, side, side};
            box.color = WithAlpha(Mul(Color{1, 1, 1, 1}, tint), alpha);
            box.rounding = side * 0.15f;
            box.source = &o;
            m_items.push_back(box);
            if (toggle->IsOn()) {
                DrawItem check = box;
                const float inset = side * 0.25f;
                check.rect = Rect{box.rect.x + inset, box.rect.y + inset, side - 2 * inset, side - 2 * inset};
                check.color = WithAlpha(Color{0.15f, 0.55f, 0.95f, 1}, alpha);
                m_items.push_back(check);
            }
        }
        if (const auto* slider = o.GetComponent<Slider>(); slider && slider->Enabled()) {
            const float t = slider->NormalizedValue();
            DrawItem track;
            // The bar takes the middle 30 percent of the height, leaving 35 percent above and
            // below.
            track.rect = Rect{r.x, r.y + r.height * 0.35f, r.width, r.height * 0.3f};
            track.color = WithAlpha(Mul(Color{0.35f, 0.35f, 0.35f, 1}, tint), alpha);
            track.rounding = track.rect.height * 0.5f;
            track.source = &o;
            m_items.push_back(track);
            DrawItem fill = track;
            fill.rect.width = r.width * t;
            fill.color = WithAlpha(Mul(Color{0.15f, 0.55f, 0.95f, 1}, tint), alpha);
            m_items.push_back(fill);
            DrawItem knob = track;
            // The knob is centred on the value, so at either end half of it reaches past the rect.
            // With a width of 100, a height of 20 and a value of 0.5 it starts at 40.
            knob.rect = Rect{r.x + r.width * t - r.height * 0.5f, r.y, r.height, r.height};
            knob.color = WithAlpha(tint, alpha);
            knob.rounding = r.height * 0.5f;
            m_items.push_back(knob);
        }
        const auto* scroll = o.GetComponent<ScrollRect>();
        const bool clip = scroll && scroll->Enabled();
        // The clip opens after the object's own graphics, so it limits only the children. The same
        // flag guards the pop below; each push needs its pop, or the clip would spread to later
        // items.
        if (clip) {
            DrawItem push;
            push.kind = DrawItem::Kind::PushClip;
            push.rect = r;
            push.source = &o;
            m_items.push_back(push);
        }
        // Children come after their parent and in list order, so they cover the parent and later
        // siblings cover earlier ones.
        for (const Transform* child : o.GetTransform().Children()) {
            Tree(child->GetObject(), scale);
        }
        if (clip) {
            DrawItem pop;
            pop.kind = DrawItem::Kind::PopClip;
            pop.source = &o;
            m_items.push_back(pop);
        }
    }

    // Moves the list out, so this is the last call made on a collector.
    std::vector<DrawItem> Take() { return std::move(m_items); }

private:
    // Sets the source on every item, since LayoutText leaves it unset.
    void Append(std::vector<DrawItem> items, const Object* source) {
        for (DrawItem& i : items) {
            i.source = source;
            m_items.push_back(std::move(i));
        }
    }

    // Draws the text and caret between a clip push and pop on the padded rect. The text goes
    // through PlainRuns without wrapping, so typed markup shows literally.
    void DrawField(const InputField& field, const Rect& r, float scale, float alpha, const Object* o) {
        const float pad = 6.0f * scale;
        const Rect inner{r.x + pad, r.y, std::max(0.0f, r.width - 2 * pad), r.height};
        const bool empty = field.GetText().empty();
        const std::string shown = empty ? field.Placeholder() : field.ShownText();
        Color color = field.TextColor();
        if (empty) {
            color.a *= 0.5f;
        }
        const float fontPx = field.FontSize() * scale;
        const float textW = m_measure(shown, fontPx, 0.0f, FontFace::Regular).x;
        // At least one pixel, so the caret does not vanish on a canvas scaled below 1.
        const float caretW = std::max(1.0f, scale);
        // While typing, a text longer than the field slides left so its end and the caret stay in view;
        // otherwise it shows from its start. Either way nothing is drawn past the field's padding.
        const float shift =
            field.IsFocused() && !empty ? std::max(0.0f, textW + 1.0f + caretW - inner.width) : 0.0f;
        const Rect textRect{inner.x - shift, r.y, std::max(inner.width, textW + 1.0f + caretW), r.height};
        DrawItem push;
        push.kind = DrawItem::Kind::PushClip;
        push.rect = inner;
        push.source = o;
        m_items.push_back(push);
        auto items = LayoutText(PlainRuns(shown), textRect, fontPx, WithAlpha(color, alpha), false,
                                TextAnchor::MiddleLeft, false, m_measure);
        if (field.IsFocused()) {
            // The caret sits after the text (or at the start when only the placeholder shows).
            const float h = fontPx * 1.1f;
            DrawItem caret;
            caret.rect =
                Rect{textRect.x + (empty ? 0.0f : textW) + 1.0f, r.y + (r.height - h) * 0.5f, caretW, h};
            caret.color = WithAlpha(field.TextColor(), alpha);
            // Added after the text so it is painted on top, and before Append so it gets the
            // source too.
            items.push_back(caret);
        }
        Append(std::move(items), o);
        DrawItem pop;
        pop.kind = DrawItem::Kind::PopClip;
        pop.source = o;
        m_items.push_back(pop);
    }

    // Must stay declared before m_measure: members are initialised in declaration order, and the
    // constructor builds the measurer from m_ui.
    UiSystem& m_ui;
    TextMeasurer m_measure;
    float m_ascent = 1.0f;
    std::vector<DrawItem> m_items;
};

}  // namespace

// Reads the commands already recorded and does not run the GUI pass itself, so it has to be called
// after OnGui and before the next frame clears them. Each canvas is walked with its own scale
// factor.
std::vector<DrawItem> CollectDrawItems(World& world) {
    Collector collector(world);
    for (const GuiCommand& c : GetGui(world).Commands()) {
        collector.AddGui(c);
    }
    for (Canvas* canvas : GetUi(world).CanvasesInDrawOrder()) {
        collector.Tree(canvas->GetObject(), canvas->ScaleFactor());
    }
    return collector.Take();
}

}  // namespace engine::ui

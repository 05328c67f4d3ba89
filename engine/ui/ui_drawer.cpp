// ui_drawer.cpp -- submits the UI's draw items to ImGui, each text in its own face and size.
#include "engine/ui/ui_drawer.h"

#include <imgui.h>

#include <cfloat>
#include <optional>

#include "engine/core/world.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/fonts.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

namespace {

// Horizontal shift per pixel of height above the baseline for a slanted imitation of italic.
constexpr float FakeSlant = 0.2f;

ImU32 ToU32(Color c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
}

// Text metrics from the context's first font, scaled to the asked size; without a context the headless ones.
Vec2 ImGuiTextSize(std::string_view text, float fontSize, float wrapWidth, FontFace face) {
    // Measuring needs a built atlas, which may not exist yet or at all. The face matters only to
    // the fallback, because the first font stands for every face here.
    ImGuiContext* context = ImGui::GetCurrentContext();
    ImFontAtlas* atlas = context ? ImGui::GetIO().Fonts : nullptr;
    if (!atlas || atlas->Fonts.empty() || !atlas->IsBuilt()) {
        return ApproximateTextSize(text, fontSize, wrapWidth, face);
    }
    if (text.empty()) {
        // Empty text still takes the height of one line.
        return Vec2{0.0f, fontSize};
    }
    ImFont* font = atlas->Fonts[0];
    const ImVec2 size = font->CalcTextSizeA(fontSize, FLT_MAX, wrapWidth > 0.0f ? wrapWidth : 0.0f,
                                            text.data(), text.data() + text.size());
    return Vec2{size.x, size.y};
}

// Kept per world. The prepared items carry one frame's layout from PrepareUi to DrawUi, and the
// flag makes DrawUi install its text measurer once.
struct DrawerState {
    bool measurerInstalled = false;
    std::optional<std::vector<DrawItem>> prepared;
};

void DrawText(ImDrawList* dl, const DrawItem& item, FontLibrary* fonts) {
    ResolvedFont resolved;
    if (fonts) {
        resolved = fonts->Resolve(FaceOf(item.bold, item.italic), item.fontSize);
    }
    // Without a library or a resolved face, ImGui's current font is used and bold is imitated.
    if (!resolved.font) {
        resolved.font = ImGui::GetFont();
        resolved.fakeBold = item.bold;
    }
    const char* begin = item.text.data();
    const char* end = begin + item.text.size();
    const ImVec2 at(item.rect.x, item.rect.y);
    // The draw list also holds earlier items, so the slant below must start at this text's first
    // vertex.
    const int firstVertex = dl->VtxBuffer.Size;
    dl->AddText(resolved.font, item.fontSize, at, ToU32(item.color), begin, end);
    // A second copy one pixel to the right thickens the strokes. It is added before the slant so
    // both copies lean together.
    if (resolved.fakeBold) {
        dl->AddText(resolved.font, item.fontSize, ImVec2(at.x + 1.0f, at.y), ToU32(item.color), begin, end);
    }
    if (resolved.fakeItalic) {
        // The ascent belongs to the font's own size and is scaled to the drawn one: ascent 12 at
        // size 16, drawn at 32, puts the baseline 24 pixels below the top. A vertex 10 pixels
        // above it then moves 2 pixels right, and one below it moves left.
        const float baseline = at.y + resolved.font->Ascent * item.fontSize / resolved.font->FontSize;
        for (int i = firstVertex; i < dl->VtxBuffer.Size; ++i) {
            ImDrawVert& v = dl->VtxBuffer[i];
            v.pos.x += (baseline - v.pos.y) * FakeSlant;
        }
    }
}

}  // namespace

bool PrepareUi(World& world) {
    auto& state = world.ClassState<DrawerState>();
    std::vector<DrawItem> items = CollectDrawItems(world);
    FontLibrary* fonts = FindFonts(world);
    bool rebuilt = false;
    if (fonts) {
        // The resolved fonts are not used here; asking for each face and size makes them known to
        // the library before Rebuild.
        for (const DrawItem& item : items) {
            if (item.kind == DrawItem::Kind::Text) {
                fonts->Resolve(FaceOf(item.bold, item.italic), item.fontSize);
            }
        }
        rebuilt = fonts->Rebuild();
        if (rebuilt) {
            // Laid out again with the faces at their exact sizes, as they will be drawn.
            items = CollectDrawItems(world);
        }
    }
    state.prepared = std::move(items);
    return rebuilt;
}

void DrawUi(World& world) {
    auto& state = world.ClassState<DrawerState>();
    FontLibrary* fonts = FindFonts(world);
    if (!fonts && !state.measurerInstalled) {
        GetUi(world).SetTextMeasurer(ImGuiTextSize);
        state.measurerInstalled = true;
    }
    // Prepared items serve one draw. After the reset, another DrawUi without a PrepareUi collects
    // its own instead of repeating old ones.
    std::vector<DrawItem> items = state.prepared ? std::move(*state.prepared) : CollectDrawItems(world);
    state.prepared.reset();
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    int clipDepth = 0;
    for (const DrawItem& item : items) {
        const ImVec2 a(item.rect.x, item.rect.y);
        const ImVec2 b(item.rect.x + item.rect.width, item.rect.y + item.rect.height);
        switch (item.kind) {
            case DrawItem::Kind::FilledRect:
                dl->AddRectFilled(a, b, ToU32(item.color), item.rounding);
                break;
            case DrawItem::Kind::RectOutline:
                dl->AddRect(a, b, ToU32(item.color), item.rounding);
                break;
            case DrawItem::Kind::Texture:
                // The renderer's texture handles go to ImGui as they are.
                dl->AddImage(reinterpret_cast<ImTextureID>(item.texture), a, b, ImVec2(0, 0), ImVec2(1, 1),
                             ToU32(item.color));
                break;
            case DrawItem::Kind::Text:
                DrawText(dl, item, fonts);
                break;
            case DrawItem::Kind::PushClip:
                // True intersects with the current clip, so a nested view cannot draw outside the
                // one around it.
                dl->PushClipRect(a, b, true);
                ++clipDepth;
                break;
            case DrawItem::Kind::PopClip:
                // Pops without a push of ours are ignored, so ImGui's own base clip stays on its
                // stack.
                if (clipDepth > 0) {
                    dl->PopClipRect();
                    --clipDepth;
                }
                break;
        }
    }
    // Closes clips the items left open, since the background list is shared with other drawing.
    while (clipDepth-- > 0) {
        dl->PopClipRect();
    }
}

}  // namespace engine::ui

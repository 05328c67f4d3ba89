// ui_drawer.cpp -- submits the UI's draw items to ImGui; the only UI file that includes imgui.h.
#include "engine/ui/ui_drawer.h"

#include <imgui.h>

#include <cfloat>

#include "engine/core/world.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

namespace {

ImU32 ToU32(Color c) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a));
}

// Text metrics from ImGui's first font, scaled to the asked size; without a context the headless metrics.
Vec2 ImGuiTextSize(std::string_view text, float fontSize, float wrapWidth) {
    ImGuiContext* context = ImGui::GetCurrentContext();
    ImFontAtlas* atlas = context ? ImGui::GetIO().Fonts : nullptr;
    if (!atlas || atlas->Fonts.empty() || !atlas->IsBuilt()) {
        return ApproximateTextSize(text, fontSize, wrapWidth);
    }
    ImFont* font = atlas->Fonts[0];
    const ImVec2 size = font->CalcTextSizeA(fontSize, FLT_MAX, wrapWidth > 0.0f ? wrapWidth : 0.0f,
                                            text.data(), text.data() + text.size());
    return Vec2{size.x, size.y};
}

struct DrawerState {
    bool measurerInstalled = false;
};

}  // namespace

void DrawUi(World& world) {
    auto& state = world.ClassState<DrawerState>();
    if (!state.measurerInstalled) {
        GetUi(world).SetTextMeasurer(ImGuiTextSize);
        state.measurerInstalled = true;
    }
    const std::vector<DrawItem> items = CollectDrawItems(world);
    ImDrawList* dl = ImGui::GetBackgroundDrawList();
    ImFont* font = ImGui::GetFont();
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
            case DrawItem::Kind::Text: {
                const char* begin = item.text.data();
                const char* end = begin + item.text.size();
                dl->AddText(font, item.fontSize, a, ToU32(item.color), begin, end);
                if (item.bold) {
                    dl->AddText(font, item.fontSize, ImVec2(a.x + 1.0f, a.y), ToU32(item.color), begin, end);
                }
                break;
            }
            case DrawItem::Kind::PushClip:
                dl->PushClipRect(a, b, true);
                ++clipDepth;
                break;
            case DrawItem::Kind::PopClip:
                if (clipDepth > 0) {
                    dl->PopClipRect();
                    --clipDepth;
                }
                break;
        }
    }
    while (clipDepth-- > 0) {
        dl->PopClipRect();
    }
}

}  // namespace engine::ui

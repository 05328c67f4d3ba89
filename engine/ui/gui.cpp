// gui.cpp -- recording of immediate-mode GUI commands.
#include "engine/ui/gui.h"

#include "engine/core/world.h"
#include "engine/ui/draw_list.h"
#include "engine/ui/ui_system.h"

namespace engine::ui {

// Records drawing calls as commands for a later pass instead of drawing them. Each command takes
// its own copy of the text, the style and the current tint, so a later tint change affects only
// the calls after it. Commands pile up in call order until BeginFrame clears them.
void Gui::Box(const Rect& rect, std::string_view text, const GuiStyle& style) {
    m_commands.push_back(GuiCommand{GuiCommand::Kind::Box, rect, std::string(text), style, m_tint, 0});
}

void Gui::Label(const Rect& rect, std::string_view text, const GuiStyle& style) {
    m_commands.push_back(GuiCommand{GuiCommand::Kind::Label, rect, std::string(text), style, m_tint, 0});
}

void Gui::DrawTexture(const Rect& rect, TextureId texture) {
    if (texture == 0) {
        return;
    }
    m_commands.push_back(GuiCommand{GuiCommand::Kind::Texture, rect, {}, {}, m_tint, texture});
}

Vec2 Gui::CalcSize(const GuiStyle& style, std::string_view text) const {
    const Vec2 size = MeasureGuiText(*m_world, style, text);
    // Padding counts on both sides: with the default 4 and 2, a 50 x 13 text needs 58 x 17.
    return Vec2{size.x + 2.0f * style.paddingX, size.y + 2.0f * style.paddingY};
}

void Gui::BeginFrame() {
    m_commands.clear();
    // White leaves colours unchanged, so a tint set in one frame does not leak into the next.
    m_tint = Color{1, 1, 1, 1};
}

Gui& GetGui(World& world) {
    if (Gui* gui = world.GetService<Gui>()) {
        return *gui;
    }
    GetUi(world);  // clears the commands at the start of every frame
    return world.SetService<Gui>(std::make_unique<Gui>(world));
}

}  // namespace engine::ui

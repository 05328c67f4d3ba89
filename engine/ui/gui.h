// gui.h -- immediate-mode drawing for name tags and overlays: commands recorded during the GUI pass of a
// frame and drawn by DrawUi. Coordinates are screen pixels with y from the top.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/math/math.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"

namespace engine {
class World;
}

namespace engine::ui {

/// How a box or label looks. Colours are multiplied by the Gui tint at the time of the call.
struct GuiStyle {
    float fontSize = 13.0f;
    Color textColor{1, 1, 1, 1};
    /// Box background; labels draw none.
    Color background{0.1f, 0.1f, 0.1f, 0.75f};
    Color border{1, 1, 1, 0.35f};
    /// Space between the box edge and its text, pixels.
    float paddingX = 4.0f;
    float paddingY = 2.0f;
    TextAnchor alignment = TextAnchor::MiddleCenter;
    bool wordWrap = false;
    bool richText = true;
};

struct GuiCommand {
    enum class Kind { Box, Label, Texture };
    Kind kind = Kind::Box;
    Rect rect;
    std::string text;
    GuiStyle style;
    /// The tint at the time of the call.
    Color tint{1, 1, 1, 1};
    TextureId texture = 0;
};

/// Per-world recorder (see GetGui). Call it from OnGui; the commands of a frame stay until the next frame's
/// input phase, so DrawUi (after world.Step) and tests can read them.
class Gui {
public:
    explicit Gui(World& world) : m_world(&world) {}

    /// A background box with the text inside, laid out by the style.
    void Box(const Rect& rect, std::string_view text, const GuiStyle& style = {});
    /// Text only.
    void Label(const Rect& rect, std::string_view text, const GuiStyle& style = {});
    /// The texture stretched over rect; nothing for texture 0.
    void DrawTexture(const Rect& rect, TextureId texture);
    /// The tint for the following calls (white: none).
    void SetColor(Color tint) { m_tint = tint; }
    Color GetColor() const { return m_tint; }
    /// Size of the text in this style's box, padding included, pixels.
    Vec2 CalcSize(const GuiStyle& style, std::string_view text) const;

    /// This frame's commands, in call order; valid until the next frame's input phase.
    const std::vector<GuiCommand>& Commands() const { return m_commands; }
    /// Drops the commands and resets the tint; run at the start of each frame.
    void BeginFrame();

private:
    World* m_world;
    Color m_tint{1, 1, 1, 1};
    std::vector<GuiCommand> m_commands;
};

Gui& GetGui(World& world);

}  // namespace engine::ui

// graphics.h -- what widgets show: images (a sprite, a texture or a plain colour) and texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/component.h"
#include "engine/math/math.h"
#include "engine/ui/rect_transform.h"

namespace engine::ui {

/// What the renderer hands out for a texture (the drawer passes it to ImGui as the texture id); 0 is none.
using TextureId = std::uintptr_t;

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight,
};

/// The four faces of the UI's font family.
enum class FontFace { Regular, Bold, Italic, BoldItalic };
constexpr FontFace FaceOf(bool bold, bool italic) {
    return bold ? (italic ? FontFace::BoldItalic : FontFace::Bold)
                : (italic ? FontFace::Italic : FontFace::Regular);
}

/// Something drawn in a widget's rect. raycastTarget: pointers over it stop here.
class Graphic : public Component {
public:
    Color GetColor() const { return m_color; }
    void SetColor(Color color) { m_color = color; }
    bool RaycastTarget() const { return m_raycastTarget; }
    void SetRaycastTarget(bool on) { m_raycastTarget = on; }

private:
    Color m_color{1, 1, 1, 1};
    bool m_raycastTarget = true;
};

/// A sprite (by name, resolved through UiSystem::RegisterSprite), a texture, or without either a plain
/// colour rect.
class Image : public Graphic {
public:
    const std::string& Sprite() const { return m_sprite; }
    void SetSprite(std::string name) { m_sprite = std::move(name); }
    TextureId Texture() const { return m_texture; }
    void SetTexture(TextureId texture) { m_texture = texture; }
    /// 0..1 of the width shown from the left (health bars); 1 shows all.
    float FillAmount() const { return m_fill; }
    void SetFillAmount(float fill) { m_fill = math::Clamp01(fill); }
    float CornerRadius() const { return m_rounding; }
    void SetCornerRadius(float radius) { m_rounding = radius; }

private:
    std::string m_sprite;
    TextureId m_texture = 0;
    float m_fill = 1.0f;
    float m_rounding = 0.0f;
};

/// A label. With rich text on, markup (see rich_text.h) styles parts of it. Font size in canvas units.
class Text : public Graphic {
public:
    Text() = default;
    explicit Text(std::string text) : m_text(std::move(text)) {}

    const std::string& GetText() const { return m_text; }
    void SetText(std::string text) { m_text = std::move(text); }
    float FontSize() const { return m_fontSize; }
    void SetFontSize(float size) { m_fontSize = size; }
    TextAnchor Alignment() const { return m_alignment; }
    void SetAlignment(TextAnchor a) { m_alignment = a; }
    bool RichText() const { return m_rich; }
    void SetRichText(bool on) { m_rich = on; }
    bool Bold() const { return m_bold; }
    void SetBold(bool on) { m_bold = on; }
    bool Italic() const { return m_italic; }
    void SetItalic(bool on) { m_italic = on; }
    /// Wraps lines at the rect's width (on by default).
    bool Wrap() const { return m_wrap; }
    void SetWrap(bool on) { m_wrap = on; }
    /// The text as shown (markup removed when rich text is on).
    std::string ShownText() const;

private:
    std::string m_text;
    float m_fontSize = 14.0f;
    TextAnchor m_alignment = TextAnchor::UpperLeft;
    bool m_rich = true;
    bool m_bold = false;
    bool m_italic = false;
    bool m_wrap = true;
};

}  // namespace engine::ui

// ui_system.h -- the per-world UI service: pointer dispatch with hit testing over the widget trees, focus of
// input fields, sprites, text metrics, and helpers that drive widgets by path (tests, scripts).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/handle.h"
#include "engine/input/input.h"
#include "engine/math/math.h"
#include "engine/ui/graphics.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/selectable.h"

namespace engine {
class World;
}

namespace engine::ui {

class InputField;

/// Measures a line-wrapped text in one face: size in the units of fontSize. wrapWidth <= 0: no wrapping.
using TextMeasurer =
    std::function<Vec2(std::string_view text, float fontSize, float wrapWidth, FontFace face)>;
/// Headless metrics, the same for every face: every character is 0.5 em wide, lines are 1.2 em apart
/// (repeatable in tests, and no font file needed).
Vec2 ApproximateTextSize(std::string_view text, float fontSize, float wrapWidth,
                         FontFace face = FontFace::Regular);

struct HitResult {
    /// The topmost object hit (a raycast target or a pointer handler), null when nothing was hit.
    Object* object = nullptr;
    /// The handler that takes the pointer: on the hit object or the nearest above it.
    Component* handlerComponent = nullptr;
    PointerHandler* handler = nullptr;
};

class UiSystem {
public:
    explicit UiSystem(World& world);
    ~UiSystem();
    UiSystem(const UiSystem&) = delete;
    UiSystem& operator=(const UiSystem&) = delete;

    /// Active canvases in drawing order (ascending sort order, then creation order).
    std::vector<Canvas*> CanvasesInDrawOrder() const;
    /// The topmost widget under a screen point (pixels, y from the top): canvases from the last drawn, and
    /// within one the last drawn first; skips inactive objects, subtrees whose groups do not block raycasts,
    /// and points clipped away by a scroll view.
    HitResult Raycast(Vec2 screenPoint) const;
    /// True while some pointer is pressed on, or the mouse is over, a widget (the game ignores it then).
    bool IsPointerOverUi(PointerId pointer = MousePointer) const;

    InputField* Focused() const;
    void SetFocus(InputField* field);

    void RegisterSprite(std::string name, TextureId texture) { m_sprites[std::move(name)] = texture; }
    TextureId FindSprite(std::string_view name) const;
    void SetTextMeasurer(TextMeasurer measurer) { m_measurer = std::move(measurer); }
    Vec2 MeasureText(std::string_view text, float fontSize, float wrapWidth = 0.0f,
                     FontFace face = FontFace::Regular) const;

    /// Dispatches this frame's pointers and typed text; run by the input phase hook after Input::Update.
    void Update();

private:
    struct Press {
        Ref<Component> handler;
        Ref<Component> dragHandler;
        Vec2 pressPosition{0.0f};
        Vec2 lastPosition{0.0f};
        bool dragging = false;
    };
    void PointerDown(PointerId id, Vec2 position);
    void PointerMove(PointerId id, Vec2 position);
    void PointerUp(PointerId id, Vec2 position, bool canceled);
    void UpdateFocusedField();

    World& m_world;
    std::map<PointerId, Press> m_presses;
    Ref<Component> m_focused;
    std::map<std::string, TextureId, std::less<>> m_sprites;
    TextMeasurer m_measurer;
    bool m_mouseOverUi = false;
};

/// The world's UI service, created (with its input phase hook, after the input layer's) on first use.
UiSystem& GetUi(World& world);

/// What a widget shows, for scripts and test failures.
struct WidgetState {
    bool found = false;
    bool shown = false;         // active in hierarchy
    bool interactable = false;  // a selectable that IsInteractable(); false for plain widgets
    bool hasText = false;
    std::string text;  // Text, InputField, or the first Text below (a button's label)
    bool hasValue = false;
    float value = 0.0f;  // Slider value, Toggle 1/0
    std::string Describe() const;
};
WidgetState DescribeWidget(const Object* object);

/// Drives widgets by path like a user would; each returns false (and changes nothing) when the widget is
/// missing, hidden, of the wrong kind or not interactable.
bool ClickPath(World& world, std::string_view path);
/// Focuses the field, sets the whole text (limit applied) and ends the edit as Done.
bool TypePath(World& world, std::string_view path, std::string_view text);
bool SetTogglePath(World& world, std::string_view path, bool on);
bool SetSliderPath(World& world, std::string_view path, float value);

}  // namespace engine::ui

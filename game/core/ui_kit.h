// ui_kit.h -- the game's one widget kit: its palette, builders for widget trees (canvas units, y up), labels
// that carry their translation key, and event subscriptions bound to the component that owns them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/event.h"
#include "engine/core/world.h"
#include "engine/ui/widgets.h"

namespace game::ui_kit {

using engine::Color;
using engine::Object;
using engine::Vec2;

/// Every colour the game's screens use.
struct Palette {
    static constexpr Color Backdrop{0.05f, 0.07f, 0.10f, 1.0f};
    static constexpr Color Panel{0.09f, 0.11f, 0.15f, 0.97f};
    static constexpr Color Window{0.15f, 0.17f, 0.22f, 1.0f};
    static constexpr Color Row{0.19f, 0.22f, 0.28f, 1.0f};
    static constexpr Color List{0.0f, 0.0f, 0.0f, 0.25f};
    static constexpr Color Dim{0.0f, 0.0f, 0.0f, 0.6f};
    static constexpr Color Loading{0.0f, 0.0f, 0.0f, 0.8f};
    static constexpr Color Button{0.22f, 0.45f, 0.82f, 1.0f};
    static constexpr Color Track{0.30f, 0.32f, 0.38f, 1.0f};
    static constexpr Color Field{0.95f, 0.95f, 0.96f, 1.0f};
    static constexpr Color Text{0.95f, 0.95f, 0.97f, 1.0f};
    static constexpr Color Error{1.0f, 0.35f, 0.30f, 1.0f};
    static constexpr Color Lock{0.85f, 0.65f, 0.15f, 1.0f};
    static constexpr Color Combat{0.80f, 0.25f, 0.22f, 1.0f};
    static constexpr Color Private{0.30f, 0.65f, 0.35f, 1.0f};
};

inline constexpr Vec2 TopLeft{0.0f, 1.0f};
inline constexpr Vec2 Top{0.5f, 1.0f};
inline constexpr Vec2 TopRight{1.0f, 1.0f};
inline constexpr Vec2 Left{0.0f, 0.5f};
inline constexpr Vec2 Centre{0.5f, 0.5f};
inline constexpr Vec2 Right{1.0f, 0.5f};
inline constexpr Vec2 BottomLeft{0.0f, 0.0f};
inline constexpr Vec2 Bottom{0.5f, 0.0f};
inline constexpr Vec2 BottomRight{1.0f, 0.0f};

/// A label's English text and, for the game's own texts, the key of its translation.
struct Caption {
    std::string text;
    std::string key;

    Caption(const char* english) : text(english) {}             // NOLINT: implicit on purpose
    Caption(std::string english) : text(std::move(english)) {}  // NOLINT
    Caption(std::string translationKey, std::string english)
        : text(std::move(english)), key(std::move(translationKey)) {}
};

/// Marks a label whose text the scene's localizer replaces with the translation of key.
class TranslationKey : public engine::Component {
public:
    std::string key;
};

/// The translated labels under root (inactive ones included), in tree order.
std::vector<std::pair<std::string, engine::Ref<engine::ui::Text>>> TranslatedLabels(const Object& root);

/// An object under parent with a rect placed at anchor (also its pivot), offset by position.
Object& Node(Object& parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size);
/// A node with a plain colour background.
Object& Panel(Object& parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size, Color background);
/// A full-size child with a background, for panels and overlays.
Object& Overlay(Object& parent, std::string name, Color background);
/// A label; its markup is shown as written (labels show names other players chose).
engine::ui::Text& Label(Object& parent, std::string name, Caption text, Vec2 anchor, Vec2 position, Vec2 size,
                        float fontSize = 16.0f,
                        engine::ui::TextAnchor alignment = engine::ui::TextAnchor::MiddleLeft);
/// A button with a centred label child "Text"; onClick (if any) runs on every click.
engine::ui::Button& Button(Object& parent, std::string name, Caption label, Vec2 anchor, Vec2 position,
                           Vec2 size, std::function<void()> onClick = {}, float fontSize = 18.0f);
/// The label child of a button made by Button().
engine::ui::Text* ButtonText(const engine::ui::Button& button);
engine::ui::InputField& Field(Object& parent, std::string name, std::string placeholder, Vec2 anchor,
                              Vec2 position, Vec2 size, float fontSize = 16.0f);
/// A toggle box with its label to the right.
engine::ui::Toggle& Toggle(Object& parent, std::string name, Caption label, Vec2 anchor, Vec2 position);
engine::ui::Slider& Slider(Object& parent, std::string name, float min, float max, bool wholeNumbers,
                           Vec2 anchor, Vec2 position, Vec2 size);
/// A scroll view with a "Content" child that grows downwards from the top; returns the content.
engine::ui::RectTransform& ScrollList(Object& parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size,
                                      engine::ui::ScrollRect** scrollOut = nullptr);
/// A scroll list whose content stacks its rows top down.
engine::ui::RectTransform& RowList(Object& parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size,
                                   engine::ui::ScrollRect** scrollOut = nullptr);
/// A hidden window over panel: a dimming overlay named name holding a centred "Box" with a title and a
/// close button ("CloseButton") that hides the window.
Object& Window(Object& panel, std::string name, Vec2 size, Caption title);
/// The "Box" of a window made by Window().
Object& WindowBox(const Object& window);

/// A click handler that shows or hides object (while it exists).
std::function<void()> SetShown(Object& object, bool shown);

/// Ends the subscriptions bound to the components of its object when the object is destroyed.
class BoundSubscriptions : public engine::Component {
public:
    /// end unsubscribes from an event of source; it is dropped unrun once source is gone.
    void Add(engine::Ref<engine::Component> source, std::function<void(engine::Component&)> end);

protected:
    void OnDestroy() override;

private:
    struct End {
        engine::Ref<engine::Component> source;
        std::function<void(engine::Component&)> end;
    };
    std::vector<End> m_ends;
};

/// Calls fn(owner, args...) on every raise of (source.*event)() while owner exists. The subscription ends
/// with its owner: when the owner's object is destroyed, or else (an owner that never became active, or a
/// component removed on its own) at the first raise after the owner is gone, without calling fn.
template <class Source, class... Args, class Owner, class F>
void Bind(std::type_identity_t<Source>& source, engine::Event<Args...>& (Source::*event)(), Owner& owner,
          F fn) {
    auto& e = (source.*event)();
    auto id = std::make_shared<typename engine::Event<Args...>::Id>(0);
    const engine::Ref<Owner> ref(owner);
    // The handler lives inside e, so e outlives every call of it.
    *id = e.Subscribe([&e, id, ref, fn = std::move(fn)](Args... args) {
        if (Owner* o = ref.Get()) {
            fn(*o, args...);
        } else {
            e.Unsubscribe(*id);
        }
    });
    engine::Object& object = owner.GetObject();
    BoundSubscriptions* ends = object.template GetComponent<BoundSubscriptions>();
    if (ends == nullptr) {
        ends = &object.template AddComponent<BoundSubscriptions>();
    }
    // Event ids are never reused, so ending an already ended subscription changes nothing.
    ends->Add(engine::Ref<Source>(static_cast<Source&>(source)), [event, id](engine::Component& from) {
        (static_cast<Source&>(from).*event)().Unsubscribe(*id);
    });
}

/// Bind on a button's click.
template <class Owner, class F>
void OnClick(engine::ui::Button& button, Owner& owner, F fn) {
    Bind(button, &engine::ui::Button::OnClick, owner, std::move(fn));
}

}  // namespace game::ui_kit

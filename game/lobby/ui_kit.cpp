// ui_kit.cpp -- widget builders.
#include "game/lobby/ui_kit.h"

namespace game::ui_kit {

using namespace engine::ui;

namespace {
// Builds lobby widgets from two basic steps: Node makes a placed rect and Panel adds a coloured
// Image to it. Buttons, fields and scroll views put their own component on a Panel, while labels
// and toggles start from a bare Node. The builders attach the new object to the given parent and
// return a reference to the part that the caller is likely to configure further.
constexpr engine::Color FieldBackground{0.95f, 0.95f, 0.95f, 1.0f};
constexpr engine::Color ButtonBackground{0.22f, 0.46f, 0.78f, 1.0f};
constexpr engine::Color LabelColour{1.0f, 1.0f, 1.0f, 1.0f};
}  // namespace

Object& Node(World& world, Object& parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size) {
    Object& o = world.CreateObject(std::move(name), &parent.GetTransform());
    // With the anchor doubling as pivot, position is the gap between matching corners: TopRight
    // with {-10, -10} leaves 10 units free at the top and right, whatever the size.
    o.AddComponent<RectTransform>().Place(anchor, position, size);
    return o;
}

Object& Panel(World& world, Object& parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size,
              engine::Color background) {
    Object& o = Node(world, parent, std::move(name), anchor, position, size);
    o.AddComponent<Image>().SetColor(background);
    return o;
}

Object& Overlay(World& world, Object& parent, std::string name, engine::Color background) {
    Object& o = world.CreateObject(std::move(name), &parent.GetTransform());
    o.AddComponent<RectTransform>().Stretch();
    o.AddComponent<Image>().SetColor(background);
    return o;
}

Text& Label(World& world, Object& parent, std::string name, std::string text, Vec2 anchor, Vec2 position,
            Vec2 size, float fontSize, TextAnchor alignment) {
    Object& o = Node(world, parent, std::move(name), anchor, position, size);
    Text& t = o.AddComponent<Text>(std::move(text));
    t.SetFontSize(fontSize);
    t.SetAlignment(alignment);
    t.SetColor(LabelColour);
    // Keeps the text out of pointer hit tests, so that a click on a caption reaches the widget
    // beneath it.
    t.SetRaycastTarget(false);
    // Labels show room names and nicknames from other players: their markup is shown, not obeyed.
    t.SetRichText(false);
    return t;
}

engine::ui::Button& Button(World& world, Object& parent, std::string name, std::string label, Vec2 anchor,
                           Vec2 position, Vec2 size, std::function<void()> onClick) {
    Object& o = Panel(world, parent, std::move(name), anchor, position, size, ButtonBackground);
    engine::ui::Button& b = o.AddComponent<engine::ui::Button>();
    // Calling an empty std::function throws, so none is subscribed; the caller can still add a
    // handler through the returned button.
    if (onClick) {
        b.OnClick().Subscribe(std::move(onClick));
    }
    Text& t = Label(world, o, "Label", std::move(label), Centre, {0.0f, 0.0f}, size, 16.0f,
                    TextAnchor::MiddleCenter);
    // Label has given the caption a fixed rect; stretching it afterwards makes it follow the
    // button's size.
    t.GetObject().GetComponent<RectTransform>()->Stretch();
    return b;
}

InputField& Field(World& world, Object& parent, std::string name, std::string placeholder, Vec2 anchor,
                  Vec2 position, Vec2 size) {
    Object& o = Panel(world, parent, std::move(name), anchor, position, size, FieldBackground);
    InputField& f = o.AddComponent<InputField>();
    f.SetPlaceholder(std::move(placeholder));
    f.SetFontSize(16.0f);
    return f;
}

engine::ui::Toggle& Toggle(World& world, Object& parent, std::string name, std::string label, Vec2 anchor,
                           Vec2 position) {
    Object& o = Node(world, parent, std::move(name), anchor, position, {220.0f, 30.0f});
    engine::ui::Toggle& t = o.AddComponent<engine::ui::Toggle>();
    // The text begins 36 units in, leaving the left end free, and its 180 units end at 216, inside
    // the 220 unit node.
    Label(world, o, "Label", std::move(label), {0.0f, 0.5f}, {36.0f, 0.0f}, {180.0f, 30.0f});
    return t;
}

RectTransform& ScrollList(World& world, Object& parent, std::string name, Vec2 anchor, Vec2 position,
                          Vec2 size, ScrollRect** scrollOut) {
    Object& view = Panel(world, parent, std::move(name), anchor, position, size, {0.0f, 0.0f, 0.0f, 0.25f});
    ScrollRect& scroll = view.AddComponent<ScrollRect>();
    Object& content = world.CreateObject("Content", &view.GetTransform());
    RectTransform& rect = content.AddComponent<RectTransform>();
    // Anchoring to both top corners ties the width to the view, and the pivot on the top edge
    // makes added height extend downwards.
    rect.SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    rect.SetPivot({0.5f, 1.0f});
    rect.SetAnchoredPosition({0.0f, 0.0f});
    // Between stretched anchors a width delta of 0 means exactly as wide as the view. The height
    // starts at 0, so it has to be set as content is added.
    rect.SetSizeDelta({0.0f, 0.0f});
    scroll.SetContent(&rect);
    // Callers that need only the content leave scrollOut null.
    if (scrollOut != nullptr) {
        *scrollOut = &scroll;
    }
    return rect;
}

}  // namespace game::ui_kit

// ui_kit.cpp -- widget builders of the game's screens.
#include "game/core/ui_kit.h"

#include "game/core/captions.h"

namespace game::ui_kit {

using namespace engine::ui;

namespace {

// Assembles screen widgets as child objects with a rectangle and the components they need, the
// larger ones composed from the smaller. Text given as a caption ends up here, where a keyed one
// is looked up in the player's language and tagged with its key, so that the tagged labels under a
// root can be collected again later. Child names such as Text and Box are part of the contract,
// because the lookup helpers find those parts by name. Click actions that show or hide an object,
// and bound subscriptions, hold weak references, so the object they refer to may be destroyed
// first.
Text& MakeText(Object& o, Caption caption, float fontSize, TextAnchor alignment) {
    // A label built after the scene's localizer ran (a list row) is in the player's language from the start.
    if (!caption.key.empty()) {
        // With no translation loaded this gives back the English text, but the key is registered
        // all the same.
        caption.text = Translated(o.GetWorld(), caption.key, std::move(caption.text));
    }
    Text& t = o.AddComponent<Text>(std::move(caption.text));
    t.SetFontSize(fontSize);
    t.SetAlignment(alignment);
    t.SetColor(Palette::Text);
    // A button's label covers the whole button, so it must not take the pointer from the widget
    // beneath.
    t.SetRaycastTarget(false);
    t.SetRichText(false);
    // The key is moved out here, so this has to stay after the lookup above.
    if (!caption.key.empty()) {
        o.AddComponent<TranslationKey>().key = std::move(caption.key);
    }
    return t;
}

}  // namespace

void BoundSubscriptions::Add(engine::Ref<engine::Component> source,
                             std::function<void(engine::Component&)> end) {
    // Lists redrawn again and again bind new rows each time; the ends of rows already gone go first.
    std::erase_if(m_ends, [](const End& e) { return !e.source; });
    m_ends.push_back({source, std::move(end)});
}

// An end runs only if its source still exists, since it is handed the source by reference. An end
// must not call Add, which changes the list being walked here.
void BoundSubscriptions::OnDestroy() {
    for (End& e : m_ends) {
        if (engine::Component* source = e.source.Get()) {
            e.end(*source);
        }
    }
    m_ends.clear();
}

// Pairs each key with a reference to the text on the same object. A key used by several labels
// appears once per label, and an object with a key but no Text is left out.
std::vector<std::pair<std::string, engine::Ref<Text>>> TranslatedLabels(const Object& root) {
    std::vector<std::pair<std::string, engine::Ref<Text>>> labels;
    for (TranslationKey* key : root.GetComponentsInChildren<TranslationKey>(true)) {
        if (Text* text = key->GetComponent<Text>()) {
            labels.emplace_back(key->key, text);
        }
    }
    return labels;
}

Object& Node(Object& parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size) {
    Object& o = parent.GetWorld().CreateObject(std::move(name), &parent.GetTransform());
    o.AddComponent<RectTransform>().Place(anchor, position, size);
    return o;
}

Object& Panel(Object& parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size, Color background) {
    Object& o = Node(parent, std::move(name), anchor, position, size);
    o.AddComponent<Image>().SetColor(background);
    return o;
}

Object& Overlay(Object& parent, std::string name, Color background) {
    Object& o = parent.GetWorld().CreateObject(std::move(name), &parent.GetTransform());
    o.AddComponent<RectTransform>().Stretch();
    o.AddComponent<Image>().SetColor(background);
    return o;
}

Text& Label(Object& parent, std::string name, Caption text, Vec2 anchor, Vec2 position, Vec2 size,
            float fontSize, TextAnchor alignment) {
    Object& o = Node(parent, std::move(name), anchor, position, size);
    return MakeText(o, std::move(text), fontSize, alignment);
}

engine::ui::Button& Button(Object& parent, std::string name, Caption label, Vec2 anchor, Vec2 position,
                           Vec2 size, std::function<void()> onClick, float fontSize) {
    Object& o = Panel(parent, std::move(name), anchor, position, size, Palette::Button);
    engine::ui::Button& b = o.AddComponent<engine::ui::Button>();
    // An empty action subscribes nothing; the caller can add a handler later through OnClick, as
    // the controls window does.
    if (onClick) {
        b.OnClick().Subscribe(std::move(onClick));
    }
    // ButtonText finds the label by this child name, so the two must change together.
    Object& text = parent.GetWorld().CreateObject("Text", &o.GetTransform());
    text.AddComponent<RectTransform>().Stretch();
    MakeText(text, std::move(label), fontSize, TextAnchor::MiddleCenter);
    return b;
}

// Null when the button has no child of that name or the child carries no Text, as with a button
// not built by Button above.
Text* ButtonText(const engine::ui::Button& button) {
    engine::Transform* text = button.GetTransform().Find("Text");
    return text != nullptr ? text->GetObject().GetComponent<Text>() : nullptr;
}

// The placeholder is a plain string rather than a caption, so it is neither looked up nor tagged
// here; a caller that wants it translated passes the translated text.
InputField& Field(Object& parent, std::string name, std::string placeholder, Vec2 anchor, Vec2 position,
                  Vec2 size, float fontSize) {
    Object& o = Panel(parent, std::move(name), anchor, position, size, Palette::Field);
    InputField& f = o.AddComponent<InputField>();
    f.SetPlaceholder(std::move(placeholder));
    f.SetFontSize(fontSize);
    return f;
}

engine::ui::Toggle& Toggle(Object& parent, std::string name, Caption label, Vec2 anchor, Vec2 position) {
    Object& o = Node(parent, std::move(name), anchor, position, {240.0f, 30.0f});
    engine::ui::Toggle& t = o.AddComponent<engine::ui::Toggle>();
    // The label spans 36 to 236 of the 240 width, which keeps the left end free of text.
    Label(o, "Label", std::move(label), Left, {36.0f, 0.0f}, {200.0f, 30.0f});
    return t;
}

engine::ui::Slider& Slider(Object& parent, std::string name, float min, float max, bool wholeNumbers,
                           Vec2 anchor, Vec2 position, Vec2 size) {
    Object& o = Panel(parent, std::move(name), anchor, position, size, Palette::Track);
    engine::ui::Slider& s = o.AddComponent<engine::ui::Slider>();
    s.SetRange(min, max);
    s.SetWholeNumbers(wholeNumbers);
    return s;
}

RectTransform& ScrollList(Object& parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size,
                          ScrollRect** scrollOut) {
    Object& view = Panel(parent, std::move(name), anchor, position, size, Palette::List);
    ScrollRect& scroll = view.AddComponent<ScrollRect>();
    Object& content = parent.GetWorld().CreateObject("Content", &view.GetTransform());
    RectTransform& rect = content.AddComponent<RectTransform>();
    // Anchored along the view's whole top edge with no extra width, the content is as wide as the
    // view. The top pivot holds its upper edge in place, so it grows downwards from its initial
    // height of 0.
    rect.SetAnchors({0.0f, 1.0f}, {1.0f, 1.0f});
    rect.SetPivot({0.5f, 1.0f});
    rect.SetAnchoredPosition({0.0f, 0.0f});
    rect.SetSizeDelta({0.0f, 0.0f});
    scroll.SetContent(&rect);
    if (scrollOut != nullptr) {
        *scrollOut = &scroll;
    }
    return rect;
}

RectTransform& RowList(Object& parent, std::string name, Vec2 anchor, Vec2 position, Vec2 size,
                       ScrollRect** scrollOut) {
    RectTransform& content = ScrollList(parent, std::move(name), anchor, position, size, scrollOut);
    // The group goes on the content, not on the view, so rows must be added under the returned
    // rectangle to be stacked.
    content.GetObject().AddComponent<VerticalLayoutGroup>();
    return content;
}

Object& Window(Object& panel, std::string name, Vec2 size, Caption title) {
    Object& dim = Overlay(panel, std::move(name), Palette::Dim);
    Object& box = Panel(dim, "Box", Centre, {0.0f, 0.0f}, size, Palette::Window);
    // The title gives up 100 of the width, 50 on each side when centred, which clears the close
    // button: 36 wide and 8 from the edge, it needs 44.
    Label(box, "Title", std::move(title), Top, {0.0f, -10.0f}, {size.x - 100.0f, 32.0f}, 20.0f,
          TextAnchor::MiddleCenter);
    Button(box, "CloseButton", "X", TopRight, {-8.0f, -8.0f}, {36.0f, 36.0f}, SetShown(dim, false));
    // The overlay is the returned object, so hiding it hides the box and its contents too; callers
    // show the window by activating it.
    dim.SetActive(false);
    return dim;
}

// The argument must be an object returned by Window: the result of the search for Box is used
// without a null check.
Object& WindowBox(const Object& window) {
    return window.GetTransform().Find("Box")->GetObject();
}

std::function<void()> SetShown(Object& object, bool shown) {
    // The action may outlive the object, so it keeps a weak reference and does nothing once the
    // object is gone.
    const engine::ObjectRef ref(object);
    return [ref, shown] {
        if (Object* o = ref.Get()) {
            o->SetActive(shown);
        }
    };
}

}  // namespace game::ui_kit

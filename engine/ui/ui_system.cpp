// ui_system.cpp -- pointer dispatch over the widget trees, input field focus, and widget driving by path.
#include "engine/ui/ui_system.h"

#include <algorithm>
#include <cmath>

#include "engine/core/world.h"
#include "engine/ui/gui.h"
#include "engine/ui/input_field.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/ui_internal.h"

namespace engine::ui {

namespace {

// Pixels a press may move before a scroll view above it takes the pointer over.
constexpr float DragThreshold = 10.0f;

// PointerHandler is not a base of Component, so only a cross-cast finds it. Null passes through,
// which lets callers hand in the result of a Ref's Get() or of HandlerAbove() unchecked.
PointerHandler* AsHandler(Component* c) {
    return c ? dynamic_cast<PointerHandler*>(c) : nullptr;
}

// Layout works in canvas units while pointers arrive in pixels, so every edge is multiplied by the
// canvas scale: at 1.5, {10, 20, 100, 40} becomes {15, 30, 150, 60}. An object under no canvas
// keeps a scale of 1.
Rect ScreenRectOf(const Object& o) {
    const Canvas* c = CanvasOf(o);
    const float s = c ? c->ScaleFactor() : 1.0f;
    const Rect r = CanvasRectOf(o);
    return Rect{r.x * s, r.y * s, r.width * s, r.height * s};
}

// One enabled component is enough: a graphic that is a raycast target, or a pointer handler, which
// makes an object hittable even when it draws nothing.
bool IsHitTarget(const Object& o) {
    for (const auto& c : o.Components()) {
        if (!c->IsActiveAndEnabled()) {
            continue;
        }
        if (const auto* g = dynamic_cast<const Graphic*>(c.get()); g && g->RaycastTarget()) {
            return true;
        }
        if (dynamic_cast<const PointerHandler*>(c.get())) {
            return true;
        }
    }
    return false;
}

// Walks the tree depth first in drawing order and overwrites `hit`, so the topmost object wins. A
// miss on a parent does not stop the walk, because children may lie outside their parent's rect.
// `clip` is passed by value, so narrowing it affects only this object's descendants.
void HitTree(Object& o, Vec2 p, Rect clip, Object*& hit) {
    if (!o.ActiveSelf() || o.IsDestroyed()) {
        return;
    }
    // Leaves before the children are visited, so the whole subtree lets pointers through, nested
    // groups included.
    if (const auto* g = o.GetComponent<CanvasGroup>(); g && g->Enabled() && !g->BlocksRaycasts()) {
        return;
    }
    const Rect r = ScreenRectOf(o);
    if (IsHitTarget(o) && clip.Contains(p) && r.Contains(p)) {
        hit = &o;  // later (drawn on top) hits replace earlier ones
    }
    // Narrowed only after the object's own test: the scroll view is tested against the clip from
    // above, its children against the viewport as well. Content scrolled out of view therefore
    // cannot be hit.
    if (const auto* s = o.GetComponent<ScrollRect>(); s && s->Enabled()) {
        clip = clip.Intersect(r);
    }
    for (Transform* child : o.GetTransform().Children()) {
        HitTree(child->GetObject(), p, clip, hit);
    }
}

// The search starts at the object itself and goes up to the root. On one object, component order
// decides, and disabled components are passed over. With wantsDrag set, handlers that refuse drags
// are skipped, which is how a press on a button finds the scroll view around it.
Component* HandlerAbove(Object* o, bool wantsDrag) {
    for (Transform* t = o ? &o->GetTransform() : nullptr; t; t = t->Parent()) {
        for (const auto& c : t->GetObject().Components()) {
            if (!c->IsActiveAndEnabled()) {
                continue;
            }
            if (PointerHandler* h = AsHandler(c.get()); h && (!wantsDrag || h->WantsDrag())) {
                return c.get();
            }
        }
    }
    return nullptr;
}

}  // namespace

Vec2 ApproximateTextSize(std::string_view text, float fontSize, float wrapWidth, FontFace /*face*/) {
    const float charW = fontSize * 0.5f;
    const float lineH = fontSize * 1.2f;
    const std::u32string cps = detail::DecodeUtf8(text);
    float widest = 0.0f;
    float line = 0.0f;
    int lines = 1;
    std::size_t i = 0;
    while (i < cps.size()) {
        if (cps[i] == U'\n') {
            widest = std::max(widest, line);
            line = 0.0f;
            ++lines;
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < cps.size() && cps[j] != U' ' && cps[j] != U'\n') {
            ++j;
        }
        const bool space = j < cps.size() && cps[j] == U' ';
        const float word = static_cast<float>(j - i) * charW;
        // A wrap width of zero or less turns wrapping off. Requiring line > 0 keeps a word wider
        // than the limit from leaving an empty line before it, and the small tolerance stops
        // rounding from wrapping text that fits exactly.
        if (wrapWidth > 0.0f && line > 0.0f && line + word > wrapWidth + 1e-3f) {
            widest = std::max(widest, line);
            line = 0.0f;
            ++lines;
        }
        line += word + (space ? charW : 0.0f);
        // One space is consumed with its word; a newline is left for the next pass, which counts
        // the line. Repeated spaces become empty words that still add their width.
        i = space ? j + 1 : j;
    }
    widest = std::max(widest, line);
    return Vec2{widest, static_cast<float>(lines) * lineH};
}

UiSystem::UiSystem(World& world) : m_world(world) {}
UiSystem::~UiSystem() = default;

// Lists root canvases only. A canvas nested under another is reached through its root's tree, so
// listing it too would visit it twice. The stable sort keeps registry order among equal sort
// orders.
std::vector<Canvas*> UiSystem::CanvasesInDrawOrder() const {
    std::vector<Canvas*> out;
    for (Canvas* c : ComponentRegistry<Canvas>::Of(m_world).Items()) {
        const Transform* parent = c->GetTransform().Parent();
        if (!c->GetObject().IsDestroyed() && (!parent || !CanvasOf(parent->GetObject()))) {
            out.push_back(c);
        }
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Canvas* a, const Canvas* b) { return a->SortOrder() < b->SortOrder(); });
    return out;
}

// Goes through the canvases from last drawn to first and stops at the first one with a hit. The
// result may have an object but no handler: a plain graphic still blocks whatever lies beneath it.
HitResult UiSystem::Raycast(Vec2 screenPoint) const {
    const auto canvases = CanvasesInDrawOrder();
    for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
        Object* hit = nullptr;
        const Vec2 size = (*it)->Size() * (*it)->ScaleFactor();
        HitTree((*it)->GetObject(), screenPoint, Rect{0.0f, 0.0f, size.x, size.y}, hit);
        if (hit) {
            HitResult r;
            r.object = hit;
            r.handlerComponent = HandlerAbove(hit, false);
            r.handler = AsHandler(r.handlerComponent);
            return r;
        }
    }
    return {};
}

// A held press counts as over the UI even after the pointer has slid off the widget. Hovering is
// known for the mouse only, as of the last Update(); a touch counts only through its press.
bool UiSystem::IsPointerOverUi(PointerId pointer) const {
    if (m_presses.count(pointer) != 0) {
        return true;
    }
    return pointer == MousePointer && m_mouseOverUi;
}

InputField* UiSystem::Focused() const {
    return dynamic_cast<InputField*>(m_focused.Get());
}

// The new field is stored before the old edit ends, so listeners run by EndEdit() already see the
// new focus. Focusing the same field again does not end its edit.
void UiSystem::SetFocus(InputField* field) {
    InputField* previous = Focused();
    m_focused = field ? Ref<Component>(static_cast<Component*>(field)) : Ref<Component>();
    if (previous && previous != field) {
        previous->EndEdit(EndEditReason::Deselect);
    }
}

// An unknown name gives 0, so callers can treat 0 as no sprite.
TextureId UiSystem::FindSprite(std::string_view name) const {
    const auto it = m_sprites.find(name);
    return it == m_sprites.end() ? 0 : it->second;
}

Vec2 UiSystem::MeasureText(std::string_view text, float fontSize, float wrapWidth, FontFace face) const {
    return m_measurer ? m_measurer(text, fontSize, wrapWidth, face)
                      : ApproximateTextSize(text, fontSize, wrapWidth, face);
}

void UiSystem::PointerDown(PointerId id, Vec2 position) {
    const HitResult hit = Raycast(position);
    InputField* focused = Focused();
    // Pressing the focused field itself keeps the edit going; a press anywhere else, empty screen
    // included, ends it and keeps the text.
    if (focused && hit.handlerComponent != focused) {
        focused->EndEdit(EndEditReason::Deselect);
    }
    if (!hit.object) {
        return;
    }
    Input& input = GetInput(m_world);
    input.ClaimPointer(id);
    Press press;
    press.pressPosition = press.lastPosition = position;
    if (hit.handler) {
        press.handler = Ref<Component>(hit.handlerComponent);
        // A handler that wants drags itself, such as a slider, gets them from the first movement,
        // with no threshold to cross.
        if (hit.handler->WantsDrag()) {
            press.dragHandler = press.handler;
        }
    }
    // Recorded before the handler is called, so IsPointerOverUi() is already true inside
    // OnPointerDown. A hit without a handler is recorded too, which keeps the pointer claimed by
    // the UI until release.
    m_presses[id] = press;
    if (hit.handler) {
        hit.handler->OnPointerDown(PointerEvent{id, position, position, Vec2{0.0f}});
    }
}

// Moves of a pointer whose press did not start on the UI are ignored, so dragging from the game
// onto a widget does nothing.
void UiSystem::PointerMove(PointerId id, Vec2 position) {
    const auto it = m_presses.find(id);
    if (it == m_presses.end()) {
        return;
    }
    Press& press = it->second;
    const Vec2 delta = position - press.lastPosition;
    if (delta == Vec2{0.0f}) {
        return;
    }
    press.lastPosition = position;
    const PointerEvent e{id, position, press.pressPosition, delta};
    if (!press.dragging) {
        // The distance is measured from the press, not from the last event, so slow movement adds
        // up. It must exceed 10 pixels: an offset of (6, 8) is exactly 10 and stays a press, while
        // (7, 8) is about 10.6 and starts the scroll.
        if (!press.dragHandler && glm::length(position - press.pressPosition) > DragThreshold) {
            // The press turns into a scroll of the view above: the pressed widget lets go without a click.
            if (Component* scroller =
                    HandlerAbove(press.handler ? &press.handler->GetObject() : nullptr, true)) {
                if (PointerHandler* h = AsHandler(press.handler.Get())) {
                    h->OnPointerUp(e);
                }
                // With the handler cleared, PointerUp() has nobody left to send a release or click
                // to, so the widget gets no second OnPointerUp.
                press.handler.Reset();
                press.dragHandler = Ref<Component>(scroller);
            }
        }
        if (PointerHandler* d = AsHandler(press.dragHandler.Get())) {
            press.dragging = true;
            d->OnBeginDrag(e);
        }
    }
    // Not an else branch: the event that begins a drag is also delivered as its first OnDrag, so
    // its movement is not lost.
    if (press.dragging) {
        if (PointerHandler* d = AsHandler(press.dragHandler.Get())) {
            d->OnDrag(e);
        }
    }
}

// Order for the receivers: end of drag, pointer up, then possibly a click. A canceled pointer gets
// the first two but never the click.
void UiSystem::PointerUp(PointerId id, Vec2 position, bool canceled) {
    const auto it = m_presses.find(id);
    if (it == m_presses.end()) {
        return;
    }
    // Copied and erased before any callback runs, so handlers see the press as over and `press`
    // stays valid even if they change the map.
    Press press = it->second;
    m_presses.erase(it);
    const PointerEvent e{id, position, press.pressPosition, position - press.lastPosition};
    if (press.dragging) {
        if (PointerHandler* d = AsHandler(press.dragHandler.Get())) {
            d->OnEndDrag(e);
        }
    }
    PointerHandler* h = AsHandler(press.handler.Get());
    if (!h) {
        return;
    }
    // Sent wherever the release happens, even off the widget, since otherwise it would stay in its
    // pressed state.
    h->OnPointerUp(e);
    // A click needs the release over the same widget, and no drag that a scroll view took.
    if (!canceled && press.handler && Raycast(position).handlerComponent == press.handler.Get()) {
        h->OnPointerClick(e);
    }
}

// Typed text is applied before the keys that end the edit, so characters arriving in the same
// frame as Return are part of the submitted text. If Return and Escape come together, Return wins.
void UiSystem::UpdateFocusedField() {
    InputField* field = Focused();
    if (!field) {
        return;
    }
    // A field that is disabled, hidden or blocked by a canvas group during an edit loses focus
    // before it can take more input.
    if (!field->IsInteractable()) {
        field->EndEdit(EndEditReason::Deselect);
        return;
    }
    Input& input = GetInput(m_world);
    if (!input.TextThisFrame().empty()) {
        field->TypeText(input.TextThisFrame());
    }
    if (input.GetTextKeyDown(Key::Backspace)) {
        field->Backspace();
    }
    if (input.GetTextKeyDown(Key::Return)) {
        field->EndEdit(EndEditReason::Done);
    } else if (input.GetTextKeyDown(Key::Escape)) {
        field->EndEdit(EndEditReason::Cancel);
    }
}

void UiSystem::Update() {
    GetGui(m_world).BeginFrame();
    Input& input = GetInput(m_world);
    const Vec2 mouse = input.MousePosition();
    // Within one frame: releases of earlier presses first, then moves, then new presses.
    if (input.GetMouseButtonUp(0)) {
        PointerUp(MousePointer, mouse, false);
    }
    // The frame of the press itself is left out because PointerDown() has not run for it yet.
    if (input.GetMouseButton(0) && !input.GetMouseButtonDown(0)) {
        PointerMove(MousePointer, mouse);
    }
    if (input.GetMouseButtonDown(0)) {
        PointerDown(MousePointer, mouse);
    }
    for (const Touch& t : input.Touches()) {
        switch (t.phase) {
            case TouchPhase::Began:
                PointerDown(t.id, t.position);
                break;
            case TouchPhase::Moved:
            case TouchPhase::Stationary:
                PointerMove(t.id, t.position);
                break;
            case TouchPhase::Ended:
                PointerUp(t.id, t.position, false);
                break;
            case TouchPhase::Canceled:
                PointerUp(t.id, t.position, true);
                break;
        }
    }
    // Cast after all presses and releases, so it reflects any widgets their handlers showed, hid
    // or moved this frame.
    const HitResult hover = Raycast(mouse);
    m_mouseOverUi = hover.object != nullptr;
    if (input.MouseScroll() != 0.0f && hover.object) {
        // The wheel bubbles up from the hit object until an object uses it. `used ||`
        // short-circuits, so once one component has taken the turn, the others on that object are
        // not asked.
        for (Transform* t = &hover.object->GetTransform(); t; t = t->Parent()) {
            bool used = false;
            for (const auto& c : t->GetObject().Components()) {
                if (PointerHandler* h = c->IsActiveAndEnabled() ? AsHandler(c.get()) : nullptr) {
                    used = used || h->OnScroll(input.MouseScroll());
                }
            }
            if (used) {
                break;
            }
        }
    }
    // Runs last, so focus changes caused by this frame's pointers are settled before typed text is
    // delivered.
    UpdateFocusedField();
}

// Creates the system on first use and hooks it into the input phase; without that first call no UI
// input is processed for this world.
UiSystem& GetUi(World& world) {
    if (UiSystem* ui = world.GetService<UiSystem>()) {
        return *ui;
    }
    GetInput(world);  // its hook first: the UI reads this frame's latched input
    UiSystem& ui = world.SetService<UiSystem>(std::make_unique<UiSystem>(world));
    // The hook looks the service up each time instead of keeping the address of `ui`, so it does
    // nothing once the service is gone.
    World* w = &world;
    world.AddHook(Phase::Input, [w] {
        if (UiSystem* u = w->GetService<UiSystem>()) {
            u->Update();
        }
    });
    return ui;
}

// ---- widget state and driving by path ----

std::string WidgetState::Describe() const {
    // Builds a line such as: shown, interactable, value 0.5. Text and value appear only for
    // widgets that have them.
    if (!found) {
        return "not found";
    }
    std::string s = shown ? "shown" : "hidden";
    s += interactable ? ", interactable" : ", not interactable";
    if (hasText) {
        s += ", text \"" + text + "\"";
    }
    if (hasValue) {
        s += fmt::format(", value {}", value);
    }
    return s;
}

WidgetState DescribeWidget(const Object* object) {
    WidgetState st;
    if (!object || object->IsDestroyed()) {
        return st;
    }
    st.found = true;
    st.shown = object->ActiveInHierarchy();
    if (const auto* s = object->GetComponent<Selectable>()) {
        st.interactable = s->IsInteractable();
    }
    // The field's own text comes first, then a Text on the object, then one on a child. That order
    // reports what was typed rather than a label, and gives a button the text of its caption.
    if (const auto* f = object->GetComponent<InputField>()) {
        st.hasText = true;
        st.text = f->GetText();
    } else if (const auto* t = object->GetComponent<Text>()) {
        st.hasText = true;
        st.text = t->GetText();
    } else if (const auto* c = object->GetComponentInChildren<Text>(true)) {
        st.hasText = true;
        st.text = c->GetText();
    }
    if (const auto* sl = object->GetComponent<Slider>()) {
        st.hasValue = true;
        st.value = sl->Value();
    } else if (const auto* tg = object->GetComponent<Toggle>()) {
        st.hasValue = true;
        st.value = tg->IsOn() ? 1.0f : 0.0f;
    }
    return st;
}

// Acts on the widget directly without a raycast, so one covered by another can still be clicked.
// The first match among button, toggle and input field decides, and its own interactable check
// sets the result.
bool ClickPath(World& world, std::string_view path) {
    Object* o = world.FindByPath(path);
    if (!o || !o->ActiveInHierarchy()) {
        return false;
    }
    if (auto* b = o->GetComponent<Button>()) {
        return b->Click();
    }
    if (auto* t = o->GetComponent<Toggle>()) {
        return t->Click();
    }
    if (auto* f = o->GetComponent<InputField>()) {
        return f->ActivateInputField();
    }
    return false;
}

// Replaces the whole text rather than adding to it. It goes through SetText(), so the character
// limit applies but the content type does not.
bool TypePath(World& world, std::string_view path, std::string_view text) {
    Object* o = world.FindByPath(path);
    auto* f = o && o->ActiveInHierarchy() ? o->GetComponent<InputField>() : nullptr;
    // Activation has to come first: EndEdit() does nothing on a field that is not being edited, so
    // no end or submit event would be raised.
    if (!f || !f->ActivateInputField()) {
        return false;
    }
    f->SetText(std::string(text));
    f->EndEdit(EndEditReason::Done);
    return true;
}

// Sets the given state instead of flipping it. A toggle already in that state still returns true,
// but raises no OnValueChanged.
bool SetTogglePath(World& world, std::string_view path, bool on) {
    Object* o = world.FindByPath(path);
    auto* t = o && o->ActiveInHierarchy() ? o->GetComponent<Toggle>() : nullptr;
    if (!t || !t->IsInteractable()) {
        return false;
    }
    t->SetIsOn(on);
    return true;
}

// True means the slider took the request, not that it holds exactly this value: 5 on a range of 0
// to 1 ends up as 1 and still returns true.
bool SetSliderPath(World& world, std::string_view path, float value) {
    Object* o = world.FindByPath(path);
    auto* s = o && o->ActiveInHierarchy() ? o->GetComponent<Slider>() : nullptr;
    if (!s || !s->IsInteractable()) {
        return false;
    }
    s->SetValue(value);
    return true;
}

}  // namespace engine::ui

// object.cpp -- objects and the component lifecycle rules tied to their activity.
#include "engine/core/world.h"

namespace engine {

// Keeps component callbacks in step with two flags: the object's activity, which depends on its
// ancestors, and the component's own enabled flag. A change to either ends in Component::Refresh,
// which works out the wanted state, compares it with the stored one and calls handlers only on a
// difference. Routines, delayed calls and handle lookups are passed on to the World.
Object::Object(World& world, std::string name) : m_world(&world), m_name(std::move(name)) {}

// Defined here because the header only forward-declares Component, and destroying the unique_ptrs
// needs the full type.
Object::~Object() = default;

bool Object::IsGone(const Component& c) {
    return c.m_destroyed;
}

void Object::SetLayer(int layer) {
    // The clamped value is compared, so setting 40 on an object already at layer 31 calls no
    // handler.
    const int clamped = layer < 0 ? 0 : (layer > 31 ? 31 : layer);
    if (clamped == m_layer) {
        return;
    }
    m_layer = clamped;
    // Index loop: a handler may add components.
    for (std::size_t i = 0; i < m_components.size(); ++i) {
        if (!m_components[i]->m_destroyed) {
            m_components[i]->OnLayerChanged();
        }
    }
}

void Object::SetLayerRecursively(int layer) {
    SetLayer(layer);
    for (Transform* child : m_transform.Children()) {
        child->GetObject().SetLayerRecursively(layer);
    }
}

bool Object::ActiveInHierarchy() const {
    for (const Transform* t = &m_transform; t; t = t->Parent()) {
        if (!t->GetObject().m_activeSelf) {
            return false;
        }
    }
    return true;
}

void Object::SetActive(bool active) {
    if (m_activeSelf == active) {
        return;
    }
    m_activeSelf = active;
    PropagateActive();
}

// Stop requests go out before Refresh, so they precede any OnDisable call. The child list is
// copied because handlers may change it.
void Object::PropagateActive() {
    const bool active = ActiveInHierarchy();
    if (!active) {
        for (const auto& c : m_components) {
            m_world->StopRoutines(*c);
        }
    }
    // Index loops: handlers may add components or children.
    for (std::size_t i = 0; i < m_components.size(); ++i) {
        m_components[i]->Refresh();
    }
    const auto children = m_transform.Children();
    for (Transform* child : children) {
        child->GetObject().PropagateActive();
    }
}

void Object::MarkPersistent() {
    // Only the root's flag is read, so re-parenting under another root can change what
    // IsPersistent returns.
    m_transform.Root().GetObject().m_persistent = true;
}

bool Object::IsPersistent() const {
    const Transform* t = &m_transform;
    while (t->Parent()) {
        t = t->Parent();
    }
    return t->GetObject().m_persistent;
}

void Component::SetEnabled(bool enabled) {
    if (m_enabled == enabled) {
        return;
    }
    m_enabled = enabled;
    Refresh();
}

void Component::Refresh() {
    if (m_destroyed) {
        return;
    }
    const bool active = m_object->ActiveInHierarchy() && !m_destroyRequested;
    if (active && !m_created) {
        // Set before the call, so a Refresh from inside OnCreate cannot run it again. A component
        // that starts disabled still gets OnCreate once its object is active, but not OnEnable.
        m_created = true;
        OnCreate();
    }
    const bool live = active && m_enabled && m_created;
    if (live != m_live) {
        SetLive(live);
    }
}

void Component::SetLive(bool live) {
    // Stored first so that a nested Refresh sees the new state. The two branches mirror each
    // other: OnEnable runs after OnLiveChanged(true), and OnDisable before OnLiveChanged(false).
    m_live = live;
    if (live) {
        OnLiveChanged(true);
        OnEnable();
    } else {
        OnDisable();
        OnLiveChanged(false);
    }
}

// The object's serial decides first: a component with serial 9 on object 2 comes before one with
// serial 5 on object 3.
bool Component::CreatedBefore(const Component& other) const {
    const std::uint64_t a = m_object->m_serial, b = other.m_object->m_serial;
    return a != b ? a < b : m_serial < other.m_serial;
}

RoutineId Component::StartRoutine(Routine routine) {
    return GetWorld().StartRoutine(*this, std::move(routine));
}
void Component::StopRoutine(RoutineId id) {
    GetWorld().StopRoutine(id);
}
void Component::StopAllRoutines() {
    GetWorld().StopRoutines(*this);
}
bool Component::IsRoutineRunning(RoutineId id) const {
    return GetWorld().IsRoutineRunning(id);
}
void Component::CallLater(float seconds, std::function<void()> fn) {
    GetWorld().CallLater(*this, seconds, std::move(fn));
}
void Component::CancelCalls() {
    GetWorld().CancelCalls(*this);
}
bool Component::HasPendingCalls() const {
    return GetWorld().HasPendingCalls(*this);
}

namespace detail {

Object* ResolveObject(const SlotId& id) {
    return id.world ? id.world->ResolveObject(id.index, id.generation) : nullptr;
}

Component* ResolveComponent(const SlotId& id) {
    return id.world ? id.world->ResolveComponent(id.index, id.generation) : nullptr;
}

SlotId IdOf(const Object* object) {
    return object ? object->Id() : SlotId{};
}
SlotId IdOf(const Component* component) {
    return component ? component->Id() : SlotId{};
}

// Lets the AddComponent template in the header reach the World, which is only declared there.
void AttachComponent(Object& object, std::unique_ptr<Component> component) {
    object.GetWorld().AttachComponent(object, std::move(component));
}

}  // namespace detail
}  // namespace engine

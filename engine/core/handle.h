// handle.h -- generation-checked references to objects and components; they read as none once the target is
// gone.
#pragma once

#include <cstdint>
#include <type_traits>

namespace engine {

class World;
class Object;
class Component;

/// Where an object or component sits in its world's pool. Generation 0 is none.
struct SlotId {
    World* world = nullptr;
    std::uint32_t index = 0;
    std::uint32_t generation = 0;
    friend bool operator==(const SlotId&, const SlotId&) = default;
};

namespace detail {
Object* ResolveObject(const SlotId& id);
Component* ResolveComponent(const SlotId& id);
SlotId IdOf(const Object* object);
SlotId IdOf(const Component* component);
}  // namespace detail

/// A reference to an object; Get() is null once the object has been destroyed.
class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(const Object* object) : m_id(detail::IdOf(object)) {}   // NOLINT: implicit on purpose
    ObjectRef(const Object& object) : m_id(detail::IdOf(&object)) {}  // NOLINT

    Object* Get() const { return m_id.generation ? detail::ResolveObject(m_id) : nullptr; }
    Object* operator->() const { return Get(); }
    Object& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    void Reset() { m_id = {}; }
    const SlotId& Id() const { return m_id; }
    friend bool operator==(const ObjectRef& a, const ObjectRef& b) { return a.m_id == b.m_id; }

private:
    SlotId m_id;
};

/// A reference to a component of type T; Get() is null once the component or its object has been destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(T* component) : m_id(detail::IdOf(component)) {}   // NOLINT: implicit on purpose
    Ref(T& component) : m_id(detail::IdOf(&component)) {}  // NOLINT
    template <class U>
    Ref(const Ref<U>& other) : m_id(other.Id()) {  // NOLINT: derived to base
        static_assert(std::is_base_of_v<T, U>);
    }

    T* Get() const { return m_id.generation ? static_cast<T*>(detail::ResolveComponent(m_id)) : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    void Reset() { m_id = {}; }
    const SlotId& Id() const { return m_id; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.m_id == b.m_id; }

private:
    SlotId m_id;
};

}  // namespace engine

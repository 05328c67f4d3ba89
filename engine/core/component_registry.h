// component_registry.h -- per-world lists of the live components of one kind, for the systems that visit
// them every frame (drawing, cameras, lights, audio, canvases) without scanning every object.
#pragma once

#include <algorithm>
#include <vector>

#include "engine/core/world.h"

namespace engine {

/// The active and enabled components of type T in one world, in creation order (the order a scan of the
/// objects would find them in). Entries come and go with the components' enabling and disabling.
template <class T>
class ComponentRegistry {
public:
    static ComponentRegistry& Of(World& world) { return world.ClassState<ComponentRegistry<T>>(); }

    /// In creation order; valid until the next enable or disable of a T.
    const std::vector<T*>& Items() const { return m_items; }
    std::size_t Size() const { return m_items.size(); }
    bool Contains(const T& component) const {
        const auto it = Find(component);
        return it != m_items.end() && *it == &component;
    }

    void Add(T& component) {
        // Components mostly arrive in creation order: appending is the common case.
        if (m_items.empty() || m_items.back()->CreatedBefore(component)) {
            m_items.push_back(&component);
            return;
        }
        const auto it = Find(component);
        if (it == m_items.end() || *it != &component) {
            m_items.insert(it, &component);
        }
    }
    void Remove(T& component) {
        const auto it = Find(component);
        if (it != m_items.end() && *it == &component) {
            m_items.erase(it);
        }
    }

private:
    typename std::vector<T*>::const_iterator Find(const T& component) const {
        return std::lower_bound(m_items.begin(), m_items.end(), &component,
                                [](const T* a, const T* b) { return a->CreatedBefore(*b); });
    }

    std::vector<T*> m_items;
};

/// Base of a component kind that its system visits: it is in ComponentRegistry<T> exactly while it is active
/// and enabled. Use as `class Camera : public Registered<Camera>`.
template <class T, class Base = Component>
class Registered : public Base {
protected:
    void OnLiveChanged(bool live) final {
        auto& registry = ComponentRegistry<T>::Of(this->GetWorld());
        if (live) {
            registry.Add(static_cast<T&>(*this));
        } else {
            registry.Remove(static_cast<T&>(*this));
        }
    }
};

}  // namespace engine

// component.h -- behaviours attached to objects, with the engine's lifecycle, routines and delayed calls.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/core/handle.h"
#include "engine/core/object.h"
#include "engine/core/routine.h"

namespace engine {

class Collider;
struct Collision;

/// Lifecycle: OnCreate (when the object is first active) -> OnEnable -> OnStart (the first frame after
/// creation, before any step or frame call) -> OnPhysicsStep / OnFrame / OnAfterFrame / OnGui while enabled
/// -> OnDisable -> OnDestroy.
class Component {
public:
    Component() = default;
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    Object& GetObject() const { return *m_object; }
    Transform& GetTransform() const { return m_object->GetTransform(); }
    World& GetWorld() const { return m_object->GetWorld(); }
    const SlotId& Id() const { return m_id; }

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    bool IsActiveAndEnabled() const { return m_live; }
    bool IsStarted() const { return m_started; }
    bool IsDestroyed() const { return m_destroyRequested; }
    /// Creation order within the world: by object first, then by the order of the object's components.
    bool CreatedBefore(const Component& other) const;

    template <class T>
    T* GetComponent() const {
        return m_object->GetComponent<T>();
    }

    /// Runs the routine at once up to its first wait; it is stepped once a frame from then on and stops
    /// when this component is destroyed or its object deactivated.
    RoutineId StartRoutine(Routine routine);
    void StopRoutine(RoutineId id);
    void StopAllRoutines();
    bool IsRoutineRunning(RoutineId id) const;
    /// Calls fn once `seconds` of game time from now (in a later frame's routine step).
    void CallLater(float seconds, std::function<void()> fn);
    /// Cancels every delayed call of this component that has not run yet.
    void CancelCalls();
    bool HasPendingCalls() const;

    // Physics events, raised on every component of the objects involved.
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnTriggerExit(Collider& /*other*/) {}
    virtual void OnCollisionEnter(const Collision& /*collision*/) {}
    virtual void OnCollisionExit(const Collision& /*collision*/) {}

protected:
    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void OnStart() {}
    virtual void OnPhysicsStep() {}
    virtual void OnFrame() {}
    virtual void OnAfterFrame() {}
    virtual void OnGui() {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    /// The object's layer changed (systems that filter by layer resync here).
    virtual void OnLayerChanged() {}
    /// Systems' registries (see component_registry.h): true right before OnEnable, false right after
    /// OnDisable, so a system sees exactly the components that are active and enabled.
    virtual void OnLiveChanged(bool /*live*/) {}

private:
    friend class World;
    friend class Object;
    friend void detail::AttachComponent(Object&, std::unique_ptr<Component>);
    /// Brings OnCreate/OnEnable/OnDisable in line with the enabled flag and the object's activity.
    void Refresh();
    void SetLive(bool live);

    Object* m_object = nullptr;
    SlotId m_id;
    std::uint64_t m_createdFrame = 0;
    std::uint64_t m_serial = 0;
    bool m_enabled = true;
    bool m_created = false;
    bool m_live = false;
    bool m_started = false;
    bool m_destroyRequested = false;
    bool m_destroyed = false;
};

}  // namespace engine

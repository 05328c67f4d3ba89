// singleton_component.h -- a component whose class-wide instance (per world) is the newest of its kind.
#pragma once

#include "engine/core/world.h"

namespace engine {

/// Derived classes that override OnCreate call SingletonComponent<T>::OnCreate() first.
/// The instance reads as none once that object is destroyed (an older one does not come back).
template <class T>
class SingletonComponent : public Component {
public:
    static T* Instance(World& world) { return world.ClassState<Slot>().instance.Get(); }

protected:
    void OnCreate() override {
        GetWorld().template ClassState<Slot>().instance = Ref<T>(static_cast<T*>(this));
    }

private:
    struct Slot {
        Ref<T> instance;
    };
};

}  // namespace engine

// world.h -- one running game: objects, scenes, time, routines, preferences, services and log.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "engine/core/app_info.h"
#include "engine/core/component.h"
#include "engine/core/event.h"
#include "engine/core/handle.h"
#include "engine/core/layer_table.h"
#include "engine/core/log.h"
#include "engine/core/object.h"
#include "engine/core/prefs.h"
#include "engine/core/random.h"
#include "engine/core/routine.h"
#include "engine/core/scene_manager.h"
#include "engine/core/slot_pool.h"
#include "engine/core/template_registry.h"
#include "engine/core/time.h"

namespace engine {

struct WorldSettings {
    /// Names this world in the log and picks its folder under the data directory.
    std::string profile = "default";
    /// Empty: the user's data directory (XDG).
    std::filesystem::path dataDirectory;
    /// Random seed; empty draws one from the system.
    std::optional<std::uint64_t> seed;
    bool headless = true;
    bool logToConsole = true;
    AppInfo app;
    std::optional<SystemLanguage> language;
    /// Seconds on a monotonic clock; empty uses the system's. Tests pass their own.
    std::function<double()> monotonicClock;
};

/// Points in the frame where subsystems plug in (engine/README.md has the whole frame order).
enum class Phase {
    Input,        // first in the frame: input is latched, the UI dispatches pointers
    Network,      // after components have started; the network client dispatches incoming messages here
    PhysicsStep,  // once per physics step, after the components' step; the physics world steps here
    Audio,        // after the GUI pass: the mixer takes this frame's sources
    EndOfFrame,   // after deferred destruction and scene loads
};

struct RoutineEntry;

class World {
public:
    explicit World(WorldSettings settings = {});
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    /// Runs one frame of frameSeconds real time: input, component starts, network, physics steps, frame,
    /// routines, after-frame, GUI, audio, deferred destruction, scene load (engine/README.md). Drawing is
    /// not part of it: the application draws the state the step left.
    void Step(float frameSeconds);
    /// Steps n frames of frameSeconds each.
    void StepFrames(int n, float frameSeconds = 1.0f / 60.0f);

    Object& CreateObject(std::string name = "Object", Transform* parent = nullptr);
    /// Destroys the object and its children at the end of the frame (or after delaySeconds of game time).
    void Destroy(Object& object, float delaySeconds = 0.0f);
    void Destroy(Component& component, float delaySeconds = 0.0f);
    /// Destroys at once, outside the frame order; for tear-down and scene loads.
    void DestroyImmediate(Object& object);

    /// Active objects only, in creation order.
    Object* Find(std::string_view name) const;
    /// "Root/Child/Grandchild" from a root object's name; inactive objects included.
    Object* FindByPath(std::string_view path) const;
    Object* FindWithTag(std::string_view tag) const;
    std::vector<Object*> FindAllWithTag(std::string_view tag) const;
    template <class T>
    T* FindObjectOfType(bool includeInactive = false) const {
        for (Object* o : m_order) {
            if (o && !o->IsDestroyed() && (includeInactive || o->ActiveInHierarchy())) {
                if (T* t = o->GetComponent<T>()) {
                    return t;
                }
            }
        }
        return nullptr;
    }
    template <class T>
    std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
        std::vector<T*> out;
        for (Object* o : m_order) {
            if (o && !o->IsDestroyed() && (includeInactive || o->ActiveInHierarchy())) {
                for (T* t : o->GetComponents<T>()) {
                    out.push_back(t);
                }
            }
        }
        return out;
    }
    /// Every live object in creation order; valid until the next structural change.
    std::vector<Object*> Objects() const;
    std::vector<Object*> RootObjects() const;

    Time& GetTime() { return m_time; }
    const Time& GetTime() const { return m_time; }
    SceneManager& Scenes() { return m_scenes; }
    TemplateRegistry& Templates() { return m_templates; }
    LayerTable& Layers() { return m_layers; }
    Random& Rng() { return m_random; }
    Prefs& GetPrefs() { return *m_prefs; }
    Log& GetLog() { return m_log; }
    const AppInfo& App() const { return m_settings.app; }
    SystemLanguage Language() const { return m_language; }
    const WorldSettings& Settings() const { return m_settings; }
    bool Headless() const { return m_settings.headless; }
    /// This world's folder under the data directory: <data>/profiles/<profile>.
    const std::filesystem::path& ProfileDirectory() const { return m_profileDirectory; }
    double MonotonicSeconds() const;

    /// Instantiates a registered template (see TemplateRegistry).
    Object* Instantiate(std::string_view templateName, Vec3 position = Vec3{0.0f},
                        Quat rotation = math::Identity);

    using HookId = std::uint32_t;
    HookId AddHook(Phase phase, std::function<void()> hook);
    void RemoveHook(HookId id);

    /// Per-world services (network client, physics world, renderer, ...), one per type, destroyed after
    /// every object.
    template <class T>
    T* GetService() const {
        const auto it = m_services.find(std::type_index(typeid(T)));
        return it == m_services.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    template <class T>
    T& SetService(std::unique_ptr<T> service) {
        T& ref = *service;
        const std::type_index key(typeid(T));
        m_services.erase(key);
        std::erase(m_serviceOrder, key);
        m_serviceOrder.push_back(key);
        m_services.emplace(key, ServicePtr(service.release(), [](void* p) { delete static_cast<T*>(p); }));
        return ref;
    }
    /// Class-wide state of a game class, per world (a singleton instance, a registry of spawn points).
    template <class T>
    T& ClassState() {
        const std::type_index key(typeid(T));
        auto it = m_classState.find(key);
        if (it == m_classState.end()) {
            it = m_classState.emplace(key, ServicePtr(new T(), [](void* p) { delete static_cast<T*>(p); }))
                     .first;
        }
        return *static_cast<T*>(it->second.get());
    }

    /// Raised when the application is asked to quit (Quit()).
    bool QuitRequested() const { return m_quitRequested; }
    /// True while the world's destructor runs: objects go one root at a time, so others may be half gone.
    bool IsTearingDown() const { return m_tearingDown; }
    void Quit() { m_quitRequested = true; }

    // Used by handles, objects and components.
    Object* ResolveObject(std::uint32_t index, std::uint32_t generation) const;
    Component* ResolveComponent(std::uint32_t index, std::uint32_t generation) const;
    void AttachComponent(Object& object, std::unique_ptr<Component> component);
    RoutineId StartRoutine(Component& owner, Routine routine);
    void StopRoutine(RoutineId id);
    void StopRoutines(const Component& owner);
    bool IsRoutineRunning(RoutineId id) const;
    void CallLater(Component& owner, float seconds, std::function<void()> fn);
    void CancelCalls(const Component& owner);
    bool HasPendingCalls(const Component& owner) const;
    std::uint64_t NextTransformVersion() { return ++m_transformVersion; }
    /// Which routine the scheduler is resuming; awaiters record their waits on it.
    std::uint64_t CurrentFrame() const { return m_time.m_frameCount; }

private:
    using ServicePtr = std::unique_ptr<void, void (*)(void*)>;
    struct PendingDestroy {
        ObjectRef object;
        SlotId component;
        double due;
    };
    struct DelayedCall {
        SlotId owner;
        double due;
        std::uint64_t frame;
        std::function<void()> fn;
    };
    struct Hook {
        HookId id;
        Phase phase;
        std::shared_ptr<std::function<void()>> fn;
    };

    template <class F>
    void ForEachStarted(F&& f);
    void RunHooks(Phase phase);
    void StartPending();
    void StepRoutines();
    void ProcessDestruction(bool all);
    void ProcessSceneLoad();
    void DestroyNow(Object& object);
    void DestroyComponentNow(Component& component);
    /// OnDestroy, routines and calls stopped, slot freed; the component object itself stays with its owner.
    void ReleaseComponent(Component& component);
    void FreeObject(Object& object);

    WorldSettings m_settings;
    Log m_log;
    std::filesystem::path m_profileDirectory;
    std::unique_ptr<Prefs> m_prefs;
    Random m_random;
    SystemLanguage m_language;
    Time m_time;
    SceneManager m_scenes;
    TemplateRegistry m_templates;
    LayerTable m_layers;

    SlotPool<Object, std::unique_ptr<Object>> m_objects;
    SlotPool<Component> m_components;  // owned by their objects
    std::uint64_t m_nextSerial = 0;    // creation order of objects and components
    std::vector<Object*> m_order;      // creation order; null where destroyed until compacted
    std::vector<PendingDestroy> m_pendingDestroy;
    std::vector<std::unique_ptr<RoutineEntry>> m_routines;
    std::vector<DelayedCall> m_calls;
    RoutineId m_nextRoutineId = 0;
    std::vector<Hook> m_hooks;
    HookId m_nextHookId = 0;
    std::unordered_map<std::type_index, ServicePtr> m_services;
    std::vector<std::type_index> m_serviceOrder;
    std::unordered_map<std::type_index, ServicePtr> m_classState;
    std::uint64_t m_transformVersion = 0;
    bool m_inFrame = false;
    bool m_quitRequested = false;
    bool m_tearingDown = false;
};

}  // namespace engine

// world.cpp -- the frame loop, the object and component pools, deferred destruction, the routine scheduler,
// delayed calls and scene loads.
#include "engine/core/world.h"

#include <algorithm>
#include <chrono>

#include "engine/core/routine_entry.h"

namespace engine {

namespace {

// Drives a world frame by frame: Step advances the clock, then runs hooks, component callbacks,
// physics steps, routines and delayed calls in a fixed order, with due destruction and a pending
// scene load near the end. Objects and components are reached through generation-checked pools,
// and m_order lists the objects in creation order for the loops and searches. Callbacks may add to
// the containers being walked, so those loops use indexes, and removal mostly leaves an empty
// entry that is swept once no loop is running. Routines and delayed calls belong to a component
// and end with it.
constexpr double TimeEpsilon = 1e-6;
constexpr float MaxFrameSeconds = 1.0f / 3.0f;  // a long hitch does not turn into a burst of physics steps

// Works byte by byte: anything but ASCII letters, digits, '-' and '_' becomes '_', so the result
// is always a single path component. "a/b c" gives "a_b_c", and an empty profile gives "default".
std::string SafeProfileName(const std::string& profile) {
    std::string out;
    for (char c : profile) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_';
        out.push_back(ok ? c : '_');
    }
    return out.empty() ? "default" : out;
}

// Runs a routine up to its next suspension. The previous current routine is restored afterwards
// because a routine body may start another one, which nests a second Resume inside this one.
void Resume(RoutineEntry& entry) {
    RoutineEntry*& current = detail::CurrentRoutine();
    RoutineEntry* previous = current;
    current = &entry;
    entry.running = true;
    // The old wait is cleared before resuming, since the awaiters record the next one while the
    // body runs.
    entry.wait = RoutineEntry::Wait::None;
    entry.condition = nullptr;
    entry.leaf.resume();
    entry.running = false;
    current = previous;
}

}  // namespace

// The parameter is moved from first, so the other initialisers read m_settings, which must
// therefore be declared ahead of them. A given seed makes the random sequence repeatable, and a
// given language skips the locale lookup.
World::World(WorldSettings settings)
    : m_settings(std::move(settings)),
      m_log(m_settings.profile, m_settings.logToConsole),
      m_random(m_settings.seed ? *m_settings.seed : std::random_device{}()),
      m_language(m_settings.language ? *m_settings.language : DetectSystemLanguage()),
      m_templates(&m_log) {
    const auto data = m_settings.dataDirectory.empty() ? DefaultDataDirectory() : m_settings.dataDirectory;
    m_profileDirectory = data / "profiles" / SafeProfileName(m_settings.profile);
    m_prefs = std::make_unique<Prefs>(m_profileDirectory / "prefs.json", &m_log);
}

// Objects go first, so that their OnDestroy handlers still find the preferences, class state and
// services in place.
World::~World() {
    m_tearingDown = true;
    m_inFrame = false;
    for (Object* root : RootObjects()) {
        DestroyNow(*root);
    }
    for (auto& entry : m_routines) {
        entry->DestroyFrame();
    }
    m_routines.clear();
    m_calls.clear();
    // Saved after the handlers have run, so values they set are written too.
    m_prefs->Save();
    m_classState.clear();
    // Services are removed in reverse of their recorded order, so a later one can still use an
    // earlier one while it goes.
    for (auto it = m_serviceOrder.rbegin(); it != m_serviceOrder.rend(); ++it) {
        m_services.erase(*it);
    }
}

// The settings may supply their own clock. The steady clock has an arbitrary starting point, so
// only differences between two readings mean anything.
double World::MonotonicSeconds() const {
    if (m_settings.monotonicClock) {
        return m_settings.monotonicClock();
    }
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The pool owns the object through a unique_ptr, so its address stays the same when the slot
// vector grows; m_order and the returned reference rely on that.
Object& World::CreateObject(std::string name, Transform* parent) {
    Object* created = new Object(*this, std::move(name));
    const auto key = m_objects.Insert(std::unique_ptr<Object>(created));
    Object& object = *created;
    object.m_id = SlotId{this, key.index, key.generation};
    object.m_serial = ++m_nextSerial;
    m_order.push_back(&object);
    if (parent) {
        object.m_transform.SetParent(parent, false);
    }
    return object;
}

Object* World::ResolveObject(std::uint32_t index, std::uint32_t generation) const {
    return m_objects.Get(index, generation);
}

Component* World::ResolveComponent(std::uint32_t index, std::uint32_t generation) const {
    return m_components.Get(index, generation);
}

// The object's list owns the component, while the pool keeps only a raw pointer for resolving
// handles. Refresh comes last, when the id, owner and list entry are all set.
void World::AttachComponent(Object& object, std::unique_ptr<Component> component) {
    Component* c = component.get();
    const auto key = m_components.Insert(c);
    c->m_object = &object;
    c->m_id = SlotId{this, key.index, key.generation};
    c->m_serial = ++m_nextSerial;
    c->m_createdFrame = m_time.m_frameCount;
    object.m_components.push_back(std::move(component));
    c->Refresh();
}

// A request without delay marks the object at once, and further requests are then ignored. A
// delayed one leaves it unmarked, so an earlier destruction can still be asked for; the leftover
// entry then finds its handle empty. The delay counts scaled game time: 2 seconds asked for at
// time 10 falls due at 12.
void World::Destroy(Object& object, float delaySeconds) {
    if (object.m_destroyRequested) {
        return;
    }
    if (delaySeconds <= 0.0f) {
        object.m_destroyRequested = true;
    }
    m_pendingDestroy.push_back({ObjectRef(object), {}, m_time.m_time + std::max(0.0f, delaySeconds)});
}

// Same rules as for objects. The empty object reference makes ProcessDestruction take its
// component branch.
void World::Destroy(Component& component, float delaySeconds) {
    if (component.m_destroyRequested) {
        return;
    }
    if (delaySeconds <= 0.0f) {
        component.m_destroyRequested = true;
    }
    m_pendingDestroy.push_back({ObjectRef{}, component.Id(), m_time.m_time + std::max(0.0f, delaySeconds)});
}

void World::DestroyImmediate(Object& object) {
    if (m_inFrame) {
        // Frame loops hold raw pointers to live objects; inside a frame this is the same as Destroy.
        Destroy(object);
        return;
    }
    DestroyNow(object);
}

// Destroys a whole subtree in stages: mark all, take all components out of the live state, run all
// OnDestroy handlers, then free the objects. Nothing is freed until every handler has run, so
// handlers can still reach the other objects of the tree.
void World::DestroyNow(Object& object) {
    std::vector<Object*> subtree{&object};
    // The list grows while it is read, which gives breadth-first order: a root R with children A
    // and B, and C under A, gives R, A, B, C.
    for (std::size_t i = 0; i < subtree.size(); ++i) {
        for (Transform* child : subtree[i]->m_transform.Children()) {
            subtree.push_back(&child->GetObject());
        }
    }
    for (Object* o : subtree) {
        o->m_destroyRequested = true;
    }
    for (Object* o : subtree) {
        for (std::size_t i = 0; i < o->m_components.size(); ++i) {
            Component& c = *o->m_components[i];
            if (c.m_live) {
                c.SetLive(false);
            }
        }
    }
    for (Object* o : subtree) {
        for (std::size_t i = 0; i < o->m_components.size(); ++i) {
            ReleaseComponent(*o->m_components[i]);
        }
    }
    // Only the top object has a parent that survives, so only this link needs cutting.
    if (Transform* parent = object.m_transform.m_parent) {
        std::erase(parent->m_children, &object.m_transform);
        object.m_transform.m_parent = nullptr;
    }
    // Backwards through the list, children are freed before their parents: C, B, A, R in the
    // example above.
    for (auto it = subtree.rbegin(); it != subtree.rend(); ++it) {
        FreeObject(**it);
    }
}

void World::FreeObject(Object& object) {
    // The entry is nulled, not erased, so that indexes into m_order keep their meaning until the
    // next sweep.
    std::replace(m_order.begin(), m_order.end(), &object, static_cast<Object*>(nullptr));
    // The object is deleted here, after its slot has moved on: handles to it already read as none.
    m_objects.Release(object.m_id.index);
}

// Does not delete the component; its object's list does that later. The slot is released last, so
// handles to the component still resolve during OnDestroy, and routines or calls the handler
// starts are dropped with the rest.
void World::ReleaseComponent(Component& c) {
    if (c.m_created && !c.m_destroyed) {
        c.OnDestroy();
    }
    c.m_destroyed = true;
    StopRoutines(c);
    CancelCalls(c);
    m_components.Release(c.m_id.index);
}

void World::DestroyComponentNow(Component& c) {
    if (c.m_live) {
        c.SetLive(false);
    }
    ReleaseComponent(c);
    auto& list = c.m_object->m_components;
    // Erasing the owning pointer deletes the component, so c must not be used after this.
    list.erase(std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == &c; }));
}

void World::ProcessDestruction(bool all) {
    // Handlers may schedule more destruction; those due now are handled in the same pass.
    for (std::size_t i = 0; i < m_pendingDestroy.size();) {
        // A copy, because the entry is erased before the handlers run and they may append to the
        // list.
        const PendingDestroy entry = m_pendingDestroy[i];
        if (!all && entry.due > m_time.m_time + TimeEpsilon) {
            ++i;
            continue;
        }
        // The index stays put, since the next entry moves into this position.
        m_pendingDestroy.erase(m_pendingDestroy.begin() + static_cast<std::ptrdiff_t>(i));
        // The handle is empty when the target has already gone, for instance along with its
        // parent; the entry is then simply dropped.
        if (Object* o = entry.object.Get()) {
            DestroyNow(*o);
        } else if (Component* c = detail::ResolveComponent(entry.component)) {
            DestroyComponentNow(*c);
        }
    }
    std::erase(m_order, nullptr);
}

void World::ProcessSceneLoad() {
    if (!m_scenes.m_pending) {
        return;
    }
    const int index = *m_scenes.m_pending;
    // Cleared before anything is destroyed or built, so a load requested by a handler or by the
    // builder is kept for the next pass.
    m_scenes.m_pending.reset();
    for (Object* root : RootObjects()) {
        // Persistence is asked of roots only; children share the fate of their root.
        if (!root->IsPersistent()) {
            DestroyNow(*root);
        }
    }
    std::erase(m_order, nullptr);
    // A map reference stays valid even if the builder registers further scenes.
    const auto& scene = m_scenes.m_scenes.at(index);
    m_scenes.m_activeIndex = index;
    m_scenes.m_activeName = scene.name;
    if (scene.builder) {
        scene.builder(*this);
    }
    m_log.Info("Scene loaded: {} (build index {})", scene.name, index);
    m_scenes.m_sceneLoaded.Invoke(index, scene.name);
}

// The first match in creation order wins; inactive objects are passed over.
Object* World::Find(std::string_view name) const {
    for (Object* o : m_order) {
        if (o && !o->IsDestroyed() && o->Name() == name && o->ActiveInHierarchy()) {
            return o;
        }
    }
    return nullptr;
}

// Unlike Find, this also returns inactive objects. "/A/B/C" looks for a root "A" and then "B/C"
// below it. If several roots share the name, each is tried until one has the rest of the path.
Object* World::FindByPath(std::string_view path) const {
    if (!path.empty() && path.front() == '/') {
        path.remove_prefix(1);
    }
    const auto slash = path.find('/');
    const std::string_view rootName = path.substr(0, slash);
    for (Object* o : m_order) {
        if (o && !o->IsDestroyed() && !o->m_transform.Parent() && o->Name() == rootName) {
            if (slash == std::string_view::npos) {
                return o;
            }
            if (Transform* t = o->m_transform.Find(path.substr(slash + 1))) {
                return &t->GetObject();
            }
        }
    }
    return nullptr;
}

Object* World::FindWithTag(std::string_view tag) const {
    for (Object* o : m_order) {
        if (o && !o->IsDestroyed() && o->CompareTag(tag) && o->ActiveInHierarchy()) {
            return o;
        }
    }
    return nullptr;
}

std::vector<Object*> World::FindAllWithTag(std::string_view tag) const {
    std::vector<Object*> out;
    for (Object* o : m_order) {
        if (o && !o->IsDestroyed() && o->CompareTag(tag) && o->ActiveInHierarchy()) {
            out.push_back(o);
        }
    }
    return out;
}

// Includes objects already marked for destruction, which the searches above leave out.
std::vector<Object*> World::Objects() const {
    std::vector<Object*> out;
    for (Object* o : m_order) {
        if (o) {
            out.push_back(o);
        }
    }
    return out;
}

// Returns a copy, so callers can destroy roots while walking it.
std::vector<Object*> World::RootObjects() const {
    std::vector<Object*> out;
    for (Object* o : m_order) {
        if (o && !o->m_transform.Parent()) {
            out.push_back(o);
        }
    }
    return out;
}

Object* World::Instantiate(std::string_view templateName, Vec3 position, Quat rotation) {
    return m_templates.Instantiate(*this, templateName, position, rotation);
}

World::HookId World::AddHook(Phase phase, std::function<void()> hook) {
    m_hooks.push_back({++m_nextHookId, phase, std::make_shared<std::function<void()>>(std::move(hook))});
    return m_nextHookId;
}

void World::RemoveHook(HookId id) {
    for (auto& hook : m_hooks) {
        if (hook.id == id) {
            // Only the function is dropped. The entry stays until the end of Step, so a RunHooks
            // pass in progress keeps its place.
            hook.fn.reset();
        }
    }
}

void World::RunHooks(Phase phase) {
    // The size is read again each time, so a hook added for the phase now running is called in
    // this same pass.
    for (std::size_t i = 0; i < m_hooks.size(); ++i) {
        if (m_hooks[i].phase == phase && m_hooks[i].fn) {
            // Shared: a hook may add or remove hooks while it runs, and keeps its own state.
            const auto fn = m_hooks[i].fn;
            (*fn)();
        }
    }
}

// Calls f for components that are started and live. Object destruction is put off while a frame
// runs, so the raw pointers hold throughout, and components added by f are skipped because they
// have not started.
template <class F>
void World::ForEachStarted(F&& f) {
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        Object* o = m_order[i];
        if (!o) {
            continue;
        }
        for (std::size_t j = 0; j < o->m_components.size(); ++j) {
            Component& c = *o->m_components[j];
            if (c.m_started && c.m_live) {
                f(c);
            }
        }
    }
}

void World::StartPending() {
    // A component starts in the first frame after the one it was created in, once it is enabled and active.
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        Object* o = m_order[i];
        if (!o) {
            continue;
        }
        for (std::size_t j = 0; j < o->m_components.size(); ++j) {
            Component& c = *o->m_components[j];
            if (!c.m_started && c.m_live && c.m_createdFrame < m_time.m_frameCount) {
                // This flag, not the live state, limits OnStart to one call, so disabling and
                // enabling the component does not repeat it.
                c.m_started = true;
                c.OnStart();
            }
        }
    }
}

// Runs the routine up to its first wait before returning, so a routine without waits is already
// over when the caller gets its id. When the start is refused, the parameter still owns the
// coroutine and frees it.
RoutineId World::StartRoutine(Component& owner, Routine routine) {
    if (!routine.Valid() || owner.m_destroyed || !owner.GetObject().ActiveInHierarchy()) {
        m_log.Warning("Routine not started: its object {} is inactive or destroyed",
                      owner.GetObject().Name());
        return 0;
    }
    auto entry = std::make_unique<RoutineEntry>();
    entry->world = this;
    entry->id = ++m_nextRoutineId;
    entry->owner = owner.Id();
    entry->root = routine.Release();
    entry->root.promise().entry = entry.get();
    entry->leaf = entry->root;
    RoutineEntry& ref = *entry;
    // Stored before the first resume. Each entry is a separate allocation, so ref and the
    // promise's pointer survive when the body starts more routines and the vector grows.
    m_routines.push_back(std::move(entry));
    Resume(ref);
    if (ref.Finished() && !ref.running) {
        ref.DestroyFrame();
    }
    return ref.id;
}

void World::StopRoutine(RoutineId id) {
    for (auto& entry : m_routines) {
        if (entry->id == id) {
            entry->stopped = true;
            // A coroutine frame must not be destroyed while its body is executing. A routine that
            // stops itself is only marked here, and its frame goes once Resume has returned.
            if (!entry->running) {
                entry->DestroyFrame();
            }
        }
    }
}

void World::StopRoutines(const Component& owner) {
    for (auto& entry : m_routines) {
        if (entry->owner == owner.Id()) {
            entry->stopped = true;
            if (!entry->running) {
                entry->DestroyFrame();
            }
        }
    }
}

bool World::IsRoutineRunning(RoutineId id) const {
    for (const auto& entry : m_routines) {
        if (entry->id == id) {
            return !entry->Finished();
        }
    }
    return false;
}

// The frame number is recorded so that even a zero delay waits: a call made in frame 7 runs in
// frame 8 at the earliest.
void World::CallLater(Component& owner, float seconds, std::function<void()> fn) {
    m_calls.push_back({owner.Id(), m_time.m_time + seconds, m_time.m_frameCount, std::move(fn)});
}

void World::CancelCalls(const Component& owner) {
    for (auto& call : m_calls) {
        if (call.owner == owner.Id()) {
            // Emptied instead of erased, because StepRoutines may be walking the list when this is
            // called.
            call.fn = nullptr;
        }
    }
}

bool World::HasPendingCalls(const Component& owner) const {
    return std::any_of(m_calls.begin(), m_calls.end(),
                       [&](const DelayedCall& c) { return c.owner == owner.Id() && c.fn; });
}

void World::StepRoutines() {
    const std::uint64_t frame = m_time.m_frameCount;
    for (std::size_t i = 0; i < m_routines.size(); ++i) {
        RoutineEntry& e = *m_routines[i];
        // An entry stamped with the current frame is left for a later one, so a routine is not
        // resumed twice in a row within one step.
        if (e.Finished() || e.running || frame <= e.frame) {
            continue;
        }
        bool ready = false;
        switch (e.wait) {
            case RoutineEntry::Wait::Frame:
                ready = true;
                break;
            case RoutineEntry::Wait::Seconds: {
                const double now = e.unscaled ? m_time.m_unscaledTime : m_time.m_time;
                // The tolerance absorbs rounding in the summed frame times: a wait until 2.0 ends
                // at 1.9999995 and not a frame later.
                ready = now + TimeEpsilon >= e.until;
                break;
            }
            case RoutineEntry::Wait::Until:
                ready = e.condition && e.condition();
                break;
            case RoutineEntry::Wait::None:
                break;
        }
        if (ready) {
            Resume(e);
        }
    }
    for (auto& entry : m_routines) {
        if (entry->Finished() && !entry->running) {
            entry->DestroyFrame();
        }
    }
    // Entries are removed only after the loop, which keeps its indexes and references valid while
    // routines run.
    std::erase_if(m_routines, [](const auto& e) { return !e->root && !e->running; });

    for (std::size_t i = 0; i < m_calls.size(); ++i) {
        // Calls due in the same frame run in the order they were made, not by due time.
        if (!m_calls[i].fn || frame <= m_calls[i].frame || m_calls[i].due > m_time.m_time + TimeEpsilon) {
            continue;
        }
        if (!detail::ResolveComponent(m_calls[i].owner)) {
            m_calls[i].fn = nullptr;
            continue;
        }
        // Moved into a local first, because the call may add more calls and reallocate the list.
        auto fn = std::move(m_calls[i].fn);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly for the
        // sweep below to find it.
        m_calls[i].fn = nullptr;
        fn();
    }
    std::erase_if(m_calls, [](const DelayedCall& c) { return !c.fn; });
}

void World::Step(float frameSeconds) {
    if (!m_inFrame) {
        // Runs before the frame counter rises, so components built here carry the previous frame's
        // number and can start in this very Step.
        ProcessSceneLoad();
    }
    m_inFrame = true;
    Time& t = m_time;
    // A one-second hitch counts as a third of a second, which at time scale 1 and a 0.02 s step
    // means about 16 physics steps instead of 50. The scale is applied after this limit.
    const float unscaled = std::clamp(frameSeconds, 0.0f, MaxFrameSeconds);
    ++t.m_frameCount;
    t.m_unscaledDeltaTime = unscaled;
    t.m_deltaTime = unscaled * t.m_timeScale;
    t.m_time += t.m_deltaTime;
    t.m_unscaledTime += unscaled;

    RunHooks(Phase::Input);
    StartPending();
    RunHooks(Phase::Network);

    t.m_accumulator += t.m_deltaTime;
    // Whole fixed steps are taken out and the rest carries over: with a 0.02 s step, a 0.05 s
    // frame runs two steps and leaves 0.01, so the next such frame runs three. A fixed step of
    // zero would never drain the accumulator, hence the second test.
    while (t.m_accumulator + TimeEpsilon >= t.m_fixedDeltaTime && t.m_fixedDeltaTime > 0.0f) {
        t.m_inPhysicsStep = true;
        ForEachStarted([](Component& c) { c.OnPhysicsStep(); });
        RunHooks(Phase::PhysicsStep);
        t.m_inPhysicsStep = false;
        t.m_accumulator -= t.m_fixedDeltaTime;
        t.m_fixedTime += t.m_fixedDeltaTime;
    }

    ForEachStarted([](Component& c) { c.OnFrame(); });
    StepRoutines();
    ForEachStarted([](Component& c) { c.OnAfterFrame(); });
    ForEachStarted([](Component& c) { c.OnGui(); });
    RunHooks(Phase::Audio);
    // Placed after the last component loop of the frame, since those loops hold raw pointers to
    // the objects.
    ProcessDestruction(false);
    ProcessSceneLoad();
    RunHooks(Phase::EndOfFrame);
    // No hook pass is running at this point, so removed entries can be erased without shifting
    // one.
    std::erase_if(m_hooks, [](const Hook& h) { return !h.fn; });
    m_inFrame = false;
}

void World::StepFrames(int n, float frameSeconds) {
    for (int i = 0; i < n; ++i) {
        Step(frameSeconds);
    }
}

}  // namespace engine

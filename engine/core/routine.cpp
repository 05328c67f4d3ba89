// routine.cpp -- the promise plumbing of routines: the current routine, waits, and nested routine hand-off.
#include "engine/core/routine.h"

#include <exception>

#include "engine/core/routine_entry.h"
#include "engine/core/world.h"

namespace engine {

namespace detail {

// Links coroutines to the entry that describes their running routine. Awaiters find that entry
// through this per-thread slot and record on it what they wait for, while nested routines move its
// leaf handle down to the child and back up to the parent.
RoutineEntry*& CurrentRoutine() {
    thread_local RoutineEntry* current = nullptr;
    return current;
}

void WaitNextFrame(RoutineEntry& entry) {
    entry.wait = RoutineEntry::Wait::Frame;
    entry.frame = entry.world->CurrentFrame();
}

void WaitSeconds(RoutineEntry& entry, double seconds, bool unscaled) {
    const Time& time = entry.world->GetTime();
    entry.wait = RoutineEntry::Wait::Seconds;
    entry.frame = entry.world->CurrentFrame();
    entry.unscaled = unscaled;
    // Stored as an absolute time on the chosen clock: waiting 2 seconds at 10.0 gives 12.0.
    entry.until = (unscaled ? time.UnscaledTimeSinceStart() : time.TimeSinceStart()) + seconds;
}

void WaitUntil(RoutineEntry& entry, std::function<bool()> condition) {
    entry.wait = RoutineEntry::Wait::Until;
    entry.frame = entry.world->CurrentFrame();
    entry.condition = std::move(condition);
}

void SetLeaf(RoutineEntry& entry, std::coroutine_handle<> leaf) {
    entry.leaf = leaf;
}

}  // namespace detail

// A finished child makes its parent the leaf again and resumes it directly; an outermost routine
// has no parent and returns control to whoever resumed it.
std::coroutine_handle<> Routine::FinalAwaiter::await_suspend(Handle h) noexcept {
    auto& promise = h.promise();
    if (promise.parent) {
        detail::SetLeaf(*promise.entry, promise.parent);
        return promise.parent;
    }
    return std::noop_coroutine();
}

void Routine::promise_type::unhandled_exception() {
    std::terminate();
}

// Needs a current routine, since the entry is dereferenced. The child starts at once, in the same
// step.
std::coroutine_handle<> Routine::await_suspend(std::coroutine_handle<> parent) noexcept {
    RoutineEntry* entry = detail::CurrentRoutine();
    m_handle.promise().parent = parent;
    m_handle.promise().entry = entry;
    detail::SetLeaf(*entry, m_handle);
    return m_handle;
}

}  // namespace engine

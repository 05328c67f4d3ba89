// routine.h -- timed routines as C++20 coroutines, owned by a component and stepped once a frame.
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <utility>

namespace engine {

class Component;
struct RoutineEntry;

namespace detail {
/// The routine being resumed on this thread; awaiters record their wait condition on it.
RoutineEntry*& CurrentRoutine();
void WaitNextFrame(RoutineEntry& entry);
void WaitSeconds(RoutineEntry& entry, double seconds, bool unscaled);
void WaitUntil(RoutineEntry& entry, std::function<bool()> condition);
void SetLeaf(RoutineEntry& entry, std::coroutine_handle<> leaf);
}  // namespace detail

/// A coroutine that runs inside a component: `co_await NextFrame()`, `co_await WaitSeconds(2)`,
/// `co_await WaitUntil([&] { return ready; })`, or `co_await` another Routine to run it to its end.
class [[nodiscard]] Routine {
public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        std::coroutine_handle<> await_suspend(Handle h) noexcept;
        void await_resume() noexcept {}
    };

    struct promise_type {
        std::coroutine_handle<> parent;
        RoutineEntry* entry = nullptr;
        Routine get_return_object() { return Routine(Handle::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception();
    };

    Routine() = default;
    Routine(Routine&& other) noexcept : m_handle(std::exchange(other.m_handle, {})) {}
    Routine& operator=(Routine&& other) noexcept {
        if (this != &other) {
            Reset();
            m_handle = std::exchange(other.m_handle, {});
        }
        return *this;
    }
    Routine(const Routine&) = delete;
    Routine& operator=(const Routine&) = delete;
    ~Routine() { Reset(); }

    bool Valid() const { return static_cast<bool>(m_handle); }
    Handle Release() { return std::exchange(m_handle, {}); }

    // Awaiting a routine from another one runs it as a child; the parent goes on when it ends.
    bool await_ready() const noexcept { return !m_handle || m_handle.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> parent) noexcept;
    void await_resume() const noexcept {}

private:
    explicit Routine(Handle handle) : m_handle(handle) {}
    void Reset() {
        if (m_handle) {
            m_handle.destroy();
            m_handle = {};
        }
    }
    Handle m_handle;
};

struct NextFrameAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const { detail::WaitNextFrame(*detail::CurrentRoutine()); }
    void await_resume() const noexcept {}
};

struct WaitSecondsAwaiter {
    double seconds;
    bool unscaled;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<>) const {
        detail::WaitSeconds(*detail::CurrentRoutine(), seconds, unscaled);
    }
    void await_resume() const noexcept {}
};

struct WaitUntilAwaiter {
    std::function<bool()> condition;
    bool await_ready() const { return condition(); }
    void await_suspend(std::coroutine_handle<>) {
        detail::WaitUntil(*detail::CurrentRoutine(), std::move(condition));
    }
    void await_resume() const noexcept {}
};

/// Resumes in the next frame's routine step.
inline NextFrameAwaiter NextFrame() {
    return {};
}
/// Resumes in the first frame whose game time (scaled) is at least `seconds` later.
inline WaitSecondsAwaiter WaitSeconds(double seconds) {
    return {seconds, false};
}
/// Like WaitSeconds, in real time: ignores the time scale.
inline WaitSecondsAwaiter WaitSecondsRealtime(double seconds) {
    return {seconds, true};
}
/// Resumes in the first frame (from the next one on) in which condition() is true; at once if it already is.
inline WaitUntilAwaiter WaitUntil(std::function<bool()> condition) {
    return {std::move(condition)};
}

/// Names a started routine so it can be stopped; 0 is none.
using RoutineId = std::uint64_t;

}  // namespace engine

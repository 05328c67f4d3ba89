// routine_entry.h -- the scheduler's record of one running routine (engine/core sources only).
#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>

#include "engine/core/handle.h"
#include "engine/core/routine.h"

namespace engine {

// Pairs a coroutine with what it waits for and its owner; the leaf handle is the one resumed,
// while the root handle tells when the routine is done and owns the frame's destruction.
class World;

struct RoutineEntry {
    enum class Wait { None, Frame, Seconds, Until };
    World* world = nullptr;
    RoutineId id = 0;
    SlotId owner;
    Routine::Handle root;
    std::coroutine_handle<> leaf;
    Wait wait = Wait::None;
    std::uint64_t frame = 0;
    double until = 0.0;
    bool unscaled = false;
    std::function<bool()> condition;
    bool stopped = false;
    bool running = false;

    bool Finished() const { return stopped || !root || root.done(); }
    // Clearing both handles makes a second call do nothing and keeps Finished() true.
    void DestroyFrame() {
        if (root) {
            root.destroy();
            root = {};
            leaf = {};
        }
    }
};

}  // namespace engine

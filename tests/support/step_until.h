// step_until.h -- the one bounded wait of the tests: step a fixture until a condition holds.
#pragma once

namespace net::testing {

/// Calls step() until pred() holds, at most maxSteps times; true if it held.
template <typename Step, typename Pred>
bool StepUntil(Step&& step, Pred&& pred, int maxSteps) {
    for (int i = 0; i < maxSteps; ++i) {
        if (pred()) {
            return true;
        }
        step();
    }
    return pred();
}

}  // namespace net::testing

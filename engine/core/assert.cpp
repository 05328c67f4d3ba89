// assert.cpp -- the replaceable handler behind KESTRUNE_ASSERT.
#include "engine/core/assert.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace engine {

namespace {
// Built on first use, so a handler can be installed during static initialisation of another file.
AssertHandler& CurrentAssertHandler() {
    static AssertHandler handler;
    return handler;
}
}  // namespace

AssertHandler SetAssertHandler(AssertHandler handler) {
    return std::exchange(CurrentAssertHandler(), std::move(handler));
}

void AssertFailed(const char* expression, const char* file, int line) {
    if (auto& handler = CurrentAssertHandler()) {
        // If the handler returns, execution continues past the failed check; only the default path
        // aborts.
        handler(expression, file, line);
        return;
    }
    std::fprintf(stderr, "assertion failed: %s (%s:%d)\n", expression, file, line);
    std::abort();
}

}  // namespace engine

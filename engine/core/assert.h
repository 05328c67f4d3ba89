// assert.h -- programmer-error checks through a replaceable handler; on in debug and test builds.
#pragma once

#include <functional>

namespace engine {

using AssertHandler = std::function<void(const char* expression, const char* file, int line)>;

/// Replaces the handler (the default logs and aborts); returns the previous one.
AssertHandler SetAssertHandler(AssertHandler handler);
void AssertFailed(const char* expression, const char* file, int line);

}  // namespace engine

#ifdef NDEBUG
#define KESTRUNE_ASSERT(expr) ((void)0)
#else
#define KESTRUNE_ASSERT(expr) ((expr) ? (void)0 : ::engine::AssertFailed(#expr, __FILE__, __LINE__))
#endif

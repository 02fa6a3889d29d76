// CORVANE_ASSERT(cond): the engine's invariant checks. They run in Debug,
// sanitizer and fuzz builds (CORVANE_ASSERTS, set by engine/CMakeLists.txt),
// where a broken invariant must stop at once with its place; release builds
// drop them, since they sit in the run loop's hottest paths.
#pragma once

#if CORVANE_ASSERTS
#include <cstdio>
#include <cstdlib>

#define CORVANE_ASSERT(cond)                                                                          \
  ((cond) ? void(0)                                                                                   \
          : (std::fprintf(stderr, "%s:%d: engine invariant broken: %s\n", __FILE__, __LINE__, #cond), \
             std::abort()))
#else
// Unevaluated, but it still names its operands, so a value kept only for a
// check does not become an unused variable in release builds.
#define CORVANE_ASSERT(cond) ((void)sizeof((cond) ? 1 : 0))
#endif

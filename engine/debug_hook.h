// The one seam debuggers, coverage and the profiler share: a hook the run
// loop calls before every instruction while one is attached (ENGINE_STEPPING
// sends each one the slow way). Unattached, the run loop pays nothing for it:
// the flag shares the one test every instruction makes anyway.
#pragma once

#include <cstdint>

namespace corvane {

struct Engine;

class DebugHook {
 public:
  virtual ~DebugHook() = default;
  // Before the instruction at absolute code offset `offset` runs. The engine's
  // stacks describe the paused state exactly; the hook may block, read them
  // (debug_inspect.h) and evaluate code, but must leave no error behind.
  virtual void on_instruction(Engine* e, std::uint32_t offset) = 0;
  // A script error was just raised, before any frame is unwound (not for
  // Stop, which is no script error). `offset` is the error trace's: a byte of
  // the failing instruction or of the one before it (CodeLines::instruction_at).
  virtual void on_error(Engine* e, std::uint32_t offset) {}
  // The engine is about to be destroyed: the last moment its code is readable.
  virtual void on_engine_end(Engine* e) {}
};

}  // namespace corvane

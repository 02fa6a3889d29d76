// The stack trace of an error: where it arose, then every call that led
// there, innermost first, as "  at FILE:LINE" lines.
#include <cstdio>
#include <string>

#include "engine/bytecode.h"
#include "engine/debug_hook.h"
#include "engine/engine.h"
#include "engine/interpreter.h"

namespace corvane {

namespace {

// The trace of a runaway recursion stops growing here; the report shows far less.
constexpr std::size_t MAX_TRACE_LENGTH = 64 * 1024;

// One "  at FILE:LINE" line for a code offset.
void append_trace_line(std::string& trace, Engine* e, std::uint32_t offset) {
  if (trace.size() >= MAX_TRACE_LENGTH) return;
  const char* file = file_name_of_offset(e, offset);
  if (!file) {
    std::fprintf(stderr, "ERROR during stack trace generation: wrong bcode offset %d\r\n", static_cast<int>(offset));
    file = "<unknown-filename>";
  }
  char line[64];
  std::snprintf(line, sizeof line, ":%d\r\n", line_of_offset(e, offset));
  trace += "  at ";
  trace += file;
  trace += line;
}

}  // namespace

void build_stack_trace(Engine* e, std::uint32_t offset) {
  // The first trace line of an error is where it arose: a debugger may stop
  // there (here rather than in the run loop, which then stays as it was).
  if (e->host.debug && e->error.trace.empty() && e->error.code != USER_CANCELED) e->host.debug->on_error(e, offset);
  std::string& trace = e->error.trace;
  append_trace_line(trace, e, offset);
  const Value* frames = e->stacks.calls.data();
  for (std::uint32_t n = e->stacks.calls.size(); n >= CALL_FRAME_VALUES; n -= CALL_FRAME_VALUES) {
    std::uint32_t r = frame_u32(frames[n - CALL_FRAME_VALUES + FRAME_RETURN]);
    if (r != HOST_CALL_RETURN) append_trace_line(trace, e, r);
  }
}

}  // namespace corvane

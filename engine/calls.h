// Calls and returns: the CallFrame on the call stack, entering a callee
// (script function, native function or string) and leaving it again. The
// run loop and host calls (call_function) share these; they are inline
// because every script call and return goes through them.
#pragma once

#include <cstdint>
#include <new>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/interpreter.h"

namespace corvane {

// Pops the scope stack down to `depth`. The scopes left go straight back to
// their arenas: a scope never becomes a script value, so once it is off the
// stack nothing refers to it, and a call's garbage costs no collection. With
// a debug hook attached they wait for the collector instead: a debugger may
// still hold the scopes it showed.
inline void leave_scopes(Engine* e, std::uint32_t depth) {
  PodStack<Value>& scopes = e->stacks.scopes;
  if (!e->host.debug) {
    for (std::uint32_t i = scopes.size(); i-- > depth;) {
      Value scope = scopes[i];
      if (value_tag(scope) == TAG_OBJECT && scope != e->run.global) release_object_cell(e, object_cell(scope));
    }
  }
  scopes.truncate(depth);
}

// Pops the receiver pushed by ARGS and pushes a CallFrame for a call whose
// callee sits at data-stack index depth-1; the receiver becomes `this`.
// False (OUT_OF_MEMORY set) when the call stack cannot grow.
inline bool push_frame(Engine* e, std::uint32_t return_offset, std::uint32_t depth) {
  Value frame[CALL_FRAME_VALUES];
  frame[FRAME_THIS] = e->run.this_value;
  frame[FRAME_RETURN] = frame_word(return_offset);
  frame[FRAME_SCOPES] = frame_word(e->stacks.scopes.size());
  frame[FRAME_LOOPS] = frame_word(e->stacks.loops.size());
  frame[FRAME_DEPTH] = frame_word(depth);
  PodStack<Value>& calls = e->stacks.calls;
  if (calls.capacity() - calls.size() >= CALL_FRAME_VALUES) [[likely]] {
    Value* f = calls.extend(CALL_FRAME_VALUES);
    for (std::uint32_t i = 0; i < CALL_FRAME_VALUES; ++i) f[i] = frame[i];
  } else if (!calls.append(e, frame, CALL_FRAME_VALUES)) {
    set_error(e, OUT_OF_MEMORY, "Out of memory!");
    return false;
  }
  e->run.this_value = e->stacks.args.empty() ? VALUE_UNDEFINED : e->stacks.args.pop();
  return true;
}

// Pops the top CallFrame, restores `this` and the scope, loop and data stacks,
// and returns the frame's return offset.
inline std::uint32_t restore_frame(Engine* e) {
  if (e->stacks.calls.size() < CALL_FRAME_VALUES) return HOST_CALL_RETURN;
  e->stacks.calls.drop(CALL_FRAME_VALUES);
  const Value* f = e->stacks.calls.end();
  e->run.this_value = f[FRAME_THIS];
  leave_scopes(e, frame_u32(f[FRAME_SCOPES]));
  e->stacks.loops.truncate(frame_u32(f[FRAME_LOOPS]));
  e->stacks.data.truncate(frame_u32(f[FRAME_DEPTH]));
  return frame_u32(f[FRAME_RETURN]);
}

// Sets the error for a call that would nest deeper than the host allows;
// true when the call may proceed.
bool check_call_depth(Engine* e);
// Runs a native function in the frame just pushed for it.
void call_native(Engine* e, Value f);

// A CALL found no script code to continue at: the callee ran here (native
// function, string) or the call failed (the error is set).
constexpr std::uint32_t CALL_COMPLETED = 0xffffffff;

// The CALL instruction at absolute offset `here`: takes the argument count
// ARGS left, and either enters a script function (returns the offset of its
// body) or completes the call at once (CALL_COMPLETED).
inline std::uint32_t begin_call(Engine* e, std::uint32_t here) {
  PodStack<Value>& data = e->stacks.data;
  if (e->stacks.args.size() < 2) {
    replace_error(e, INTERNAL_ERROR, "stack underflow");
    return CALL_COMPLETED;
  }
  const std::uint32_t depth = frame_u32(e->stacks.args.pop());
  if (depth == 0 || depth > data.size()) {
    replace_error(e, INTERNAL_ERROR, "stack underflow");
    return CALL_COMPLETED;
  }
  const Value f = data[depth - 1];
  switch (value_tag(f)) {
    case TAG_FUNCTION:
      if (!check_call_depth(e) || !push_frame(e, here, depth)) return CALL_COMPLETED;
      data[depth - 1] = VALUE_UNDEFINED;  // the callee's slot becomes its result
      return static_cast<std::uint32_t>(value_payload(f));
    case TAG_FOREIGN:
      if (!foreign_callable(e, f)) break;
      if (push_frame(e, here, depth)) {
        call_native(e, f);
        restore_frame(e);
      }
      return CALL_COMPLETED;
    case TAG_STR_SHORT:
    case TAG_STR_FIVE:
    case TAG_STR_OWNED:
    case TAG_STR_FOREIGN:
      // Calling a string yields the string.
      if (push_frame(e, here, depth)) restore_frame(e);
      return CALL_COMPLETED;
    default:
      break;
  }
  replace_error(e, TYPE_ERROR, "calling non-callable");
  return CALL_COMPLETED;
}

// Whether the running function may return (RETURN, SETRETVAL): a frame below
// the run's own (`run_calls` deep at its start) belongs to the caller of the
// run, and only a host call's frame may be returned through.
inline bool may_return(Engine* e, std::uint32_t run_calls) {
  const std::uint32_t calls = e->stacks.calls.size();
  if (calls >= CALL_FRAME_VALUES &&
      (calls > run_calls ||
       frame_u32(e->stacks.calls[calls - CALL_FRAME_VALUES + FRAME_RETURN]) == HOST_CALL_RETURN))
    return true;
  replace_error(e, INTERNAL_ERROR, "cannot return");
  return false;
}

// SETRETVAL: the value on top goes to the running function's result slot.
inline void set_return_value(Engine* e) {
  Value v = pop_value(e);
  const std::uint32_t depth = frame_u32(e->stacks.calls.top());
  if (depth >= 1 && depth <= e->stacks.data.size()) e->stacks.data[depth - 1] = v;
}

}  // namespace corvane

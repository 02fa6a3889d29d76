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

// The CallFrame of a call from the running state, into room already made.
inline void write_frame(Engine* e, Value* frame, std::uint32_t return_offset, std::uint32_t depth) {
  frame[FRAME_THIS] = e->run.this_value;
  frame[FRAME_RETURN] = frame_word(return_offset);
  frame[FRAME_SCOPES] = frame_word(e->stacks.scopes.size());
  frame[FRAME_LOOPS] = frame_word(e->stacks.loops.size());
  frame[FRAME_DEPTH] = frame_word(depth);
}

// Pops the receiver pushed by ARGS and pushes a CallFrame for a call whose
// callee sits at data-stack index depth-1; the receiver becomes `this`.
// False (OUT_OF_MEMORY set) when the call stack cannot grow.
inline bool push_frame(Engine* e, std::uint32_t return_offset, std::uint32_t depth) {
  PodStack<Value>& calls = e->stacks.calls;
  if (!calls.reserve(e, std::uint64_t{calls.size()} + CALL_FRAME_VALUES)) {
    set_error(e, OUT_OF_MEMORY, "Out of memory!");
    return false;
  }
  write_frame(e, calls.extend(CALL_FRAME_VALUES), return_offset, depth);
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

// The CALL instruction at absolute offset `here` when it cannot take the
// short way: natives, strings, non-callables, the depth limit, a call stack
// that must grow, and broken stacks.
std::uint32_t begin_other_call(Engine* e, std::uint32_t here);

// The CALL instruction at absolute offset `here`: takes the argument count
// ARGS left, and either enters a script function (returns the offset of its
// body) or completes the call at once (CALL_COMPLETED). A script function
// within the depth limit and the call stack's room, the usual call, is
// entered here without a call of its own.
[[gnu::always_inline]] inline std::uint32_t begin_call(Engine* e, std::uint32_t here) {
  PodStack<Value>& args = e->stacks.args;
  PodStack<Value>& data = e->stacks.data;
  PodStack<Value>& calls = e->stacks.calls;
  if (args.size() < 2) [[unlikely]]
    return begin_other_call(e, here);
  const std::uint32_t depth = frame_u32(args.top());
  // depth - 1 < size: the callee is on the stack (depth 0 wraps around).
  if (depth - 1 >= data.size()) [[unlikely]]
    return begin_other_call(e, here);
  const Value f = data[depth - 1];
  const int limit = e->host.max_call_depth;
  if (value_tag(f) != TAG_FUNCTION || calls.capacity() - calls.size() < CALL_FRAME_VALUES ||
      (limit > 0 && calls.size() >= static_cast<std::uint32_t>(limit) * CALL_FRAME_VALUES)) [[unlikely]]
    return begin_other_call(e, here);
  write_frame(e, calls.extend(CALL_FRAME_VALUES), here, depth);
  e->run.this_value = (&args.top())[-1];
  args.drop(2);
  data[depth - 1] = VALUE_UNDEFINED;  // the callee's slot becomes its result
  return static_cast<std::uint32_t>(value_payload(f));
}

// Reads the start of the body at `body` into its entry (see function_entry.h).
FunctionEntry* learn_function_entry(Engine* e, FunctionEntry* entry, std::uint32_t body);

// The first instructions of a script function just entered, NEW_SCOPE and
// the SET_ARGs its entry knows, done at once: returns the offset of the
// first instruction left to run. The scope is the one those instructions
// would have made, with the same cells in the same order, so the debugger
// and the collector see no difference. Not while a debug hook is attached,
// which sees every instruction.
[[gnu::always_inline]] inline std::uint32_t open_function(Engine* e, std::uint32_t body) {
  FunctionEntry* entry = &e->run.entries.table[function_entry_slot(body)];
  if (entry->body != body) [[unlikely]]
    entry = learn_function_entry(e, entry, body);
  if (entry->resume == body) return body;
  // A failure leaves the error set and the rest to the body's own
  // instructions, which the error keeps from running.
  ObjectCell* scope = alloc_object_cell(e);
  if (!scope || !e->stacks.scopes.push(e, make_tagged(TAG_OBJECT, reinterpret_cast<std::uintptr_t>(scope)))) {
    if (!e->error.code) set_error(e, OUT_OF_MEMORY, "Out of memory!");
    return body + 1;
  }
  const PodStack<Value>& data = e->stacks.data;
  const std::uint32_t first = frame_u32(e->stacks.calls.top());
  const std::uint32_t passed = data.size() > first ? data.size() - first : 0;
  // Newest first, as SET_ARG links them. A new object has no name index to
  // keep in step, so the cells are chained here rather than linked one by one.
  for (std::uint32_t i = 0; i < entry->params; ++i) {
    PropertyCell* cell = alloc_property_cell(e);
    if (!cell) return body + 1;
    cell->name = entry->names[i];
    cell->value = i < passed ? data[first + i] : VALUE_UNDEFINED;
    cell->next = scope->first;
    scope->first = reinterpret_cast<std::uintptr_t>(cell);
  }
  return entry->resume;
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

// SETRETVAL: the value on top goes to the running function's result slot;
// false when there is none (the error is set).
inline bool set_return_value(Engine* e) {
  PodStack<Value>& data = e->stacks.data;
  if (data.empty()) [[unlikely]] {
    replace_error(e, INTERNAL_ERROR, "stack underflow");
    return false;
  }
  const Value v = data.pop();
  const std::uint32_t depth = frame_u32(e->stacks.calls.top());
  if (depth - 1 < data.size()) data[depth - 1] = v;
  return true;
}

}  // namespace corvane

// The bytecode interpreter: the run loop over the engine's stacks, the
// calling convention between script functions and native functions, scopes
// and dynamic name lookup, loops, switch, for-in and the pending receiver.
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "engine/value.h"

namespace corvane {

// Runs the code at an absolute offset (the first byte of a part, or a
// function body entered by call_function) until EXIT, or until RETURN meets
// a frame pushed by host code. Clears the error state first. On error the
// stack trace is built and all five stacks return to their depths at entry.
// The value left on the data stack goes to *result when given.
int run_interpreter(Engine* e, std::uint32_t start_offset, Value* result);

// ---- frames ------------------------------------------------------------------

// A CallFrame on the call stack, pushed in this order: the caller's `this`,
// the return offset, the scope-stack depth, the loop-stack depth and D, the
// data-stack depth after the callee was pushed (the callee sits at D-1, its
// return slot). The numbers are stored as plain 32-bit words (frame_word):
// as values they read as tiny numbers, which the collector passes over, and
// they need no conversion to and from double on every call.
constexpr std::uint32_t CALL_FRAME_VALUES = 5;
constexpr Value frame_word(std::uint32_t n) { return Value{n}; }
constexpr std::uint32_t frame_u32(Value v) { return static_cast<std::uint32_t>(v); }
enum CallFrameSlot : std::uint32_t { FRAME_THIS = 0, FRAME_RETURN = 1, FRAME_SCOPES = 2, FRAME_LOOPS = 3, FRAME_DEPTH = 4 };
// Return offset of a frame pushed by host code (call_function).
constexpr std::uint32_t HOST_CALL_RETURN = 0x7fffffff;

// A LoopFrame: scope-stack depth, break target, continue target (positions
// relative to the start of the running part), as frame words.
constexpr std::uint32_t LOOP_FRAME_VALUES = 3;

// Nested runs (script -> native -> script ...) use the host's C stack; this
// bounds them independently of the frame limit.
constexpr std::uint32_t MAX_NESTED_RUNS = 1000;

// Whether a foreign value may be called as a NativeFunction: only the host
// functions the engine handed out (native_value), never data.
bool foreign_callable(Engine* e, Value f);

// ---- data stack ----------------------------------------------------------------

// Pops the data stack; an empty stack raises INTERNAL_ERROR "stack underflow"
// and yields undefined.
Value pop_value(Engine* e);
// Pushes on the data stack; OUT_OF_MEMORY when it cannot grow.
bool push_value(Engine* e, Value v);

// ---- names and the trace --------------------------------------------------------

// The innermost scope object that has the name as its own property; none:
// REFERENCE_ERROR "[name] is not defined" and undefined.
Value find_scope(Engine* e, Value name);
// The same, also giving the property cell that holds the name.
Value find_scope_cell(Engine* e, Value name, PropertyCell** cell);

// Appends to the engine's stack trace the line of `offset` and then the line
// of every CallFrame's return offset, innermost first.
void build_stack_trace(Engine* e, std::uint32_t offset);

}  // namespace corvane

// Calls that leave the run loop: native functions, the call depth limit
// and calls made by host code (call_function), which run the interpreter
// nested in the caller's stacks.
#include "engine/calls.h"

#include <new>

#include "engine/api.h"
#include "engine/bytecode.h"
#include "engine/engine.h"
#include "engine/interpreter.h"
#include "engine/members.h"

namespace corvane {

bool check_call_depth(Engine* e) {
  int limit = e->host.max_call_depth;
  if (limit > 0 && e->stacks.calls.size() / CALL_FRAME_VALUES >= static_cast<std::uint32_t>(limit)) {
    replace_error(e, OUT_OF_MEMORY, "call stack overflow: more than %d nested calls", limit);
    return false;
  }
  return true;
}

// A native that runs out of C++ library memory ends the run cleanly. Its
// result slot (the callee's, below the arguments) starts undefined, so a
// native that never calls set_return yields undefined.
void call_native(Engine* e, Value f) {
  e->stacks.data.data()[frame_u32(e->stacks.calls.top()) - 1] = VALUE_UNDEFINED;
  try {
    reinterpret_cast<NativeFunction>(static_cast<std::uintptr_t>(value_payload(f)))(e);
  } catch (const std::bad_alloc&) {
    set_error(e, OUT_OF_MEMORY, "Out of memory!");
  }
}

std::uint32_t begin_other_call(Engine* e, std::uint32_t here) {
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
      if (push_in_place(e, f, depth)) return CALL_COMPLETED;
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

FunctionEntry* learn_function_entry(Engine* e, FunctionEntry* entry, std::uint32_t body) {
  *entry = FunctionEntry{};
  entry->body = body;
  entry->resume = body;
  const CodePart* part = find_part(e, body);
  if (!part || part->bytes[body - part->start] != NEW_SCOPE) return entry;
  std::uint32_t pos = body - part->start + 1;
  // Parameters in order, each with a name of up to five bytes not taken by
  // an earlier one: a repeated name would update its cell, not add one.
  Instruction set_arg;
  while (entry->params < ENTRY_PARAMS && decode_instruction(part->bytes, part->length, pos, &set_arg) &&
         set_arg.op == SET_ARG && set_arg.a == entry->params && set_arg.b >= 1 && set_arg.b <= 5) {
    const Value name = inline_string(reinterpret_cast<const char*>(part->bytes + set_arg.text_at), set_arg.b);
    bool repeated = false;
    for (std::uint32_t i = 0; i < entry->params; ++i) repeated |= entry->names[i] == name;
    if (repeated) break;
    note_local_hash(e->run.names, mix_hash(name));
    entry->names[entry->params++] = name;
    pos = set_arg.next;
  }
  entry->resume = part->start + pos;
  return entry;
}

bool foreign_callable(Engine* e, Value f) {
  return e->foreign.natives.count(static_cast<std::uintptr_t>(value_payload(f))) != 0;
}

int call_function(Engine* e, Value* out, Value f, Value self, int argc, const Value* argv) {
  if (out) *out = VALUE_UNDEFINED;
  if (!is_function(f) && !(is_foreign(f) && foreign_callable(e, f)))
    return replace_error(e, TYPE_ERROR, "calling non-callable");
  if (!check_call_depth(e)) return e->error.code;
  if (argc < 0) argc = 0;

  const Value saved_this = e->run.this_value;
  const std::uint32_t saved_data = e->stacks.data.size();
  const std::uint32_t saved_call = e->stacks.calls.size();
  const std::uint32_t saved_args = e->stacks.args.size();

  // argv may point into the data stack itself, which may move as it grows.
  const Value* data = e->stacks.data.data();
  bool inside = argv && data && argv >= data && argv < e->stacks.data.end();
  std::uint32_t argv_index = inside ? static_cast<std::uint32_t>(argv - data) : 0;
  bool ok = push_value(e, f);
  std::uint32_t depth = e->stacks.data.size();
  for (int i = 0; ok && i < argc; ++i) {
    Value a = inside ? e->stacks.data.data()[argv_index + i] : argv[i];
    ok = push_value(e, a);
  }
  ok = ok && e->stacks.args.push(e, self);
  if (ok) ok = push_frame(e, HOST_CALL_RETURN, depth);
  if (!ok) {
    if (!e->error.code) set_error(e, OUT_OF_MEMORY, "Out of memory!");
    e->stacks.data.truncate(saved_data);
    e->stacks.calls.truncate(saved_call);
    e->stacks.args.truncate(saved_args);
    e->run.this_value = saved_this;
    return e->error.code;
  }

  Value result = VALUE_UNDEFINED;
  if (is_foreign(f)) {
    call_native(e, f);
    restore_frame(e);
    result = e->stacks.data.pop();
  } else {
    run_interpreter(e, static_cast<std::uint32_t>(value_payload(f)), &result);
  }
  if (e->error.code) {
    result = VALUE_UNDEFINED;
    if (e->stacks.calls.size() > saved_call) restore_frame(e);
  }
  e->stacks.data.truncate(saved_data);
  e->stacks.calls.truncate(saved_call);
  e->stacks.args.truncate(saved_args);
  e->run.this_value = saved_this;
  if (out) *out = result;
  return e->error.code;
}

}  // namespace corvane

// The embedding interface: error state, the native-call API, the argument
// checkers and the registration helpers.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <string_view>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/interpreter.h"

namespace corvane {

// ---- error state ----------------------------------------------------------------

namespace {

// The formatted text; empty when it cannot be made (an error report must
// not fail for want of memory: the code alone still says what happened).
std::string format_text(const char* format, va_list ap) {
  // vsnprintf consumes a va_list, so the length is measured on a copy and ap is kept for the
  // writing pass.
  va_list copy;
  va_copy(copy, ap);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string text;
  // A formatting failure or an empty result both give empty text.
  if (n <= 0) return text;
  try {
    text.resize(static_cast<std::size_t>(n));
  } catch (const std::bad_alloc&) {
    return text;
  }
  // size()+1 lets the terminating NUL land in the string's own terminator slot, so exactly n
  // characters fit.
  std::vsnprintf(text.data(), text.size() + 1, format, ap);
  return text;
}

}  // namespace

// Only the first code is kept: later calls add text but never change a nonzero code. Example:
// "missing argument x" followed by "open failed" leaves "open failed: missing argument x".
int set_error(Engine* e, int code, const char* format, ...) {
  if (e->error.code == 0) set_error_code(e, code);
  va_list ap;
  va_start(ap, format);
  std::string text = format_text(format, ap);
  va_end(ap);
  // Without text the earlier message stays as it was.
  if (text.empty()) return code;
  // An error met while reporting another wraps it: "outer: inner".
  if (!e->error.message.empty()) {
    try {
      text += ": ";
      text += e->error.message;
    } catch (const std::bad_alloc&) {
      return code;
    }
  }
  e->error.message = std::move(text);
  return code;
}

// Drops the old message and code outright. A null format leaves the message empty, so error_text
// falls back to the code's name.
int replace_error(Engine* e, int code, const char* format, ...) {
  e->error.message.clear();
  set_error_code(e, code);
  if (format) {
    va_list ap;
    va_start(ap, format);
    e->error.message = format_text(format, ap);
    va_end(ap);
  }
  return code;
}

const char* error_name(int code) {
  static const char* const names[] = {"NO_ERROR",        "SYNTAX_ERROR",    "REFERENCE_ERROR", "TYPE_ERROR",
                                      "OUT_OF_MEMORY",   "INTERNAL_ERROR",  "NOT_IMPLEMENTED", "FILE_OPEN_ERROR",
                                      "BAD_ARGUMENTS",   "USER_CANCELED"};
  if (code < 0 || code > 9) return "???";
  return names[code];
}

const char* error_text(Engine* e) {
  // Errors set without text still read as their code's name, for example "TYPE_ERROR".
  if (!e->error.message.empty()) return e->error.message.c_str();
  return error_name(e->error.code);
}

int error_code(Engine* e) { return e->error.code; }

const char* stack_trace(Engine* e) { return e->error.trace.c_str(); }

// ---- native-call API ----------------------------------------------------------------

namespace {

// D of the innermost call: the data-stack depth after the callee was pushed,
// the last value of the top CallFrame. False when no call is active.
bool call_base(Engine* e, std::uint32_t* base) {
  if (e->stacks.calls.empty()) return false;
  std::uint32_t d = frame_u32(e->stacks.calls.top());
  // D counts the callee's slot, which sits at D-1 below the arguments, so D 0 means no usable
  // call.
  if (d < 1) return false;
  *base = d;
  return true;
}

// The data-stack slot of argument i, or null.
Value* arg_slot(Engine* e, int index) {
  std::uint32_t base;
  if (index < 0 || !call_base(e, &base)) return nullptr;
  // Summed in 64 bits so a large index cannot wrap past the stack size check.
  std::uint64_t at = std::uint64_t{base} + static_cast<std::uint64_t>(index);
  if (at >= e->stacks.data.size()) return nullptr;
  return e->stacks.data.data() + at;
}

}  // namespace

int arg_count(Engine* e) {
  std::uint32_t base;
  if (!call_base(e, &base)) return 0;
  std::uint32_t n = e->stacks.data.size();
  // Every slot above the base is an argument. A stack shorter than the base gives 0.
  return n > base ? static_cast<int>(n - base) : 0;
}

Value get_arg(Engine* e, int index) {
  Value* slot = arg_slot(e, index);
  return slot ? *slot : VALUE_UNDEFINED;
}

Value get_this(Engine* e) { return e->run.this_value; }

void set_return(Engine* e, Value v) {
  std::uint32_t base;
  if (!call_base(e, &base)) return;
  // Truncating to D-1 drops the arguments and the callee slot, so the result takes the callee's
  // place. Arguments read afterwards are gone.
  e->stacks.data.truncate(base - 1);
  // The stack was already below the callee slot: nothing is pushed.
  if (e->stacks.data.size() < base - 1) return;
  e->stacks.data.push(e, v);
}

// ---- argument checkers ----------------------------------------------------------------

bool check_arg(Engine* e, int index, const char* name, ValueType type, Value* out) {
  Value v;
  // A negative index checks the this value instead of an argument.
  if (index < 0) {
    v = e->run.this_value;
  } else {
    const Value* slot = arg_slot(e, index);
    if (!slot) {
      set_error(e, TYPE_ERROR, "missing argument %s", name);
      return false;
    }
    v = *slot;
  }
  ValueType actual = type_of(v);
  if (actual != type) {
    set_error(e, TYPE_ERROR, "%s should be a %s, %s given", name, type_name(type), type_name(actual));
    return false;
  }
  if (out) *out = v;
  return true;
}

// Strings and bytes both come back as characters with their length. An empty value gives "" and
// not null, so null only means an error. Messages number arguments from 1.
const char* get_data_arg(Engine* e, int index, std::size_t* length) {
  std::size_t dummy;
  if (!length) length = &dummy;
  *length = 0;
  Value* slot = arg_slot(e, index);
  if (!slot) {
    set_error(e, TYPE_ERROR, "missing argument %d", index + 1);
    return nullptr;
  }
  if (is_string(*slot)) {
    const char* p = get_string(e, slot, length);
    return p ? p : "";
  }
  if (is_bytes(*slot)) {
    const std::uint8_t* p = get_bytes(e, slot, length);
    return p ? reinterpret_cast<const char*>(p) : "";
  }
  set_error(e, TYPE_ERROR, "argument %d should be a %s or %s.", index + 1, "string", "bytes");
  return nullptr;
}

int get_choice_arg(Engine* e, int index, const char* const* names, int default_choice) {
  Value* slot = arg_slot(e, index);
  if (!slot) {
    // A missing argument is an error only when there is no default (default_choice negative).
    if (default_choice < 0) set_error(e, TYPE_ERROR, "missing argument %d", index + 1);
    return default_choice;
  }
  if (!is_string(*slot)) {
    set_error(e, TYPE_ERROR, "argument %d should be a string.", index + 1);
    return -1;
  }
  std::size_t n = 0;
  const char* s = get_string(e, slot, &n);
  // names ends at a null or empty entry. A string matching none gives default_choice with no
  // error.
  for (int i = 0; names[i] && names[i][0]; ++i) {
    if (std::string_view(names[i]) == std::string_view(s, n)) return i;
  }
  return default_choice;
}

int get_int_arg(Engine* e, int index, int default_value) {
  Value* slot = arg_slot(e, index);
  // A missing or non-number argument gives the default; a number goes through get_int.
  if (!slot || !is_number(*slot)) return default_value;
  return get_int(*slot);
}

const char* get_string_arg(Engine* e, int index, const char* default_text, std::size_t* length) {
  Value* slot = arg_slot(e, index);
  if (slot && is_string(*slot)) {
    std::size_t n = 0;
    const char* p = get_string(e, slot, &n);
    if (length) *length = n;
    return p ? p : "";
  }
  // A null default gives length 0 and a null return.
  if (length) *length = default_text ? std::strlen(default_text) : 0;
  return default_text;
}

// ---- registration helpers --------------------------------------------------------------

Value native_value(Engine* e, NativeFunction f) {
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(f);
  // The address is recorded in the engine's natives set before it is wrapped as a foreign value.
  e->foreign.natives.insert(address);
  return make_foreign(reinterpret_cast<const void*>(address));
}

void set_method(Engine* e, Value object, const char* name, NativeFunction f) {
  set_property(e, object, name, native_value(e, f));
}

void set_number(Engine* e, Value object, const char* name, double d) {
  set_property(e, object, name, make_number(d));
}

Value make_module_object(Engine* e, std::initializer_list<ModuleMethod> methods,
                         std::initializer_list<ModuleNumber> numbers) {
  // No root: no script code runs while it is filled, so no collection.
  Value m = make_object(e);
  for (const ModuleMethod& method : methods) set_method(e, m, method.name, method.f);
  for (const ModuleNumber& number : numbers) set_number(e, m, number.name, number.value);
  return m;
}

}  // namespace corvane

// The engine's own globals: print, mkstr, die, gc, chr, mem, NaN, isNaN,
// parseInt, parseFloat, escape, unescape, Object.create, and the members
// apply, toFixed and foreign byte reads.
#include "engine/globals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <string_view>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/hex_digit.h"
#include "engine/members.h"
#include "engine/number_text.h"
#include "engine/sink.h"

namespace corvane {

namespace {

// A NUL-terminated copy of a string argument (foreign strings need not end
// in NUL), or false with "string argument required".
bool string_argument(Engine* e, std::string* out) {
  Value v = get_arg(e, 0);
  if (!is_string(v)) {
    set_error(e, TYPE_ERROR, "string argument required");
    return false;
  }
  std::size_t n = 0;
  const char* p = get_string(e, &v, &n);
  out->assign(p ? p : "", n);
  return true;
}

// Each argument is formatted into the same buffer and logged with a space where its terminator
// was. A line end follows the last one, so print() with no arguments logs only the line end.
void print_native(Engine* e) {
  // The cut display form, one space and the terminator.
  static constexpr std::size_t kLimit = 10239;
  std::vector<char> buffer(kLimit + 2);
  int n = arg_count(e);
  for (int i = 0; i < n; ++i) {
    // A new sink for each argument restarts at the start of the buffer. Its capacity is one byte
    // less than the buffer.
    Sink s(buffer.data(), kLimit + 1);
    format_value(e, get_arg(e, i), s);
    std::size_t len = std::strlen(s.data);
    buffer[len] = ' ';
    engine_log(e, buffer.data(), len + 1);
  }
  engine_log(e, "\r\n", 2);
}

// With two arguments the second is the length and the offset is zero; with three or four they are
// (ptr, offset, len). Example: mkstr(p, 5) takes 5 bytes at p.
void mkstr_native(Engine* e) {
  int n = arg_count(e);
  if (n < 2 || n > 4) {
    set_error(e, TYPE_ERROR,
              "mkstr takes 2, 3 or 4 arguments: (ptr, len), (ptr, offset, len) or (ptr, offset, len, copy)");
    return;
  }
  Value ptr = get_arg(e, 0);
  Value offset = n >= 3 ? get_arg(e, 1) : VALUE_UNDEFINED;
  Value len = get_arg(e, n >= 3 ? 2 : 1);
  const char* fault = nullptr;
  if (!is_foreign(ptr))
    fault = "ptr should be a foreign pointer";
  else if (!is_undefined(offset) && !is_number(offset))
    fault = "offset should be a number";
  else if (!is_number(len))
    fault = "len should be a number";
  if (fault) {
    set_error(e, TYPE_ERROR, "%s", fault);
    return;
  }
  int copy = n == 4 ? is_truthy(e, get_arg(e, 3)) : 0;
  std::uint64_t off = is_number(offset) ? get_uint(offset) : 0;
  std::uint64_t count = get_uint(len);
  // Nothing is read, so any address will do.
  if (count == 0) {
    set_return(e, VALUE_EMPTY_STRING);
    return;
  }
  const HostBlock* block = find_host_block(e, static_cast<std::uintptr_t>(value_payload(ptr)), 0);
  std::uintptr_t start = static_cast<std::uintptr_t>(value_payload(ptr)) + off;
  // The range must start inside the block holding ptr and end within it. Example: a 100-byte block
  // at A, ptr A + 10 and offset 20 put start 30 bytes in, so len 70 passes and 71 fails.
  if (!block || start < block->address || start - block->address > block->size ||
      count > block->size - (start - block->address)) {
    set_error(e, TYPE_ERROR, "mkstr: range outside the host memory block");
    return;
  }
  const std::string_view text(reinterpret_cast<const char*>(start), count);
  // A truthy fourth argument selects make_string over make_foreign_string.
  set_return(e, copy ? make_string(e, text) : make_foreign_string(e, text));
}

// Raises a TYPE_ERROR whose message is the string argument. The length goes through %.*s because
// the string need not end in NUL. Nothing more happens when check_arg refuses the argument.
void die_native(Engine* e) {
  Value msg;
  if (check_arg(e, 0, "msg", TYPE_STRING, &msg)) {
    std::size_t n = 0;
    const char* p = get_string(e, &msg, &n);
    set_error(e, TYPE_ERROR, "%.*s", static_cast<int>(n), p ? p : "");
  }
}

// A boolean picks a full (true) or a partial (false) collection; any other argument, or none,
// collects fully. The argument is returned.
void gc_native(Engine* e) {
  Value arg = get_arg(e, 0);
  bool full = is_boolean(arg) ? get_boolean(arg) : true;
  collect(e, full);
  // Read again: the collection may have moved what the argument refers to.
  set_return(e, get_arg(e, 0));
}

// Numbers 0 to 255 give a one-byte string; any other value, numeric or not, gives null. Example:
// chr(256) is null.
void chr_native(Engine* e) {
  Value n = get_arg(e, 0);
  if (is_number(n)) {
    std::int32_t code = static_cast<std::int32_t>(get_uint(n));
    if (code >= 0 && code <= 255) {
      char c = static_cast<char>(code);
      set_return(e, inline_string(&c, 1));
      return;
    }
  }
  set_return(e, VALUE_NULL);
}

// Counts the cells in use (live or not yet collected), not the free cells
// the arenas keep in reserve for speed, so the estimate stays close to what
// an arena growing by ten cells at a time would report.
double arena_weight(const Arena& a, double cell_weight) {
  // Each chunk adds a flat 12 to the estimate.
  double total = static_cast<double>(a.total_cells - a.free_count) * cell_weight;
  for (const ArenaChunk* c = a.chunks; c; c = c->next) total += 12;
  return total;
}

// Adds pool bytes, code length and arena weights (4 per object cell, 24 per property cell), drops
// the remainder after dividing by 1000 and caps the result at 100. Example: 42,500 gives 42;
// 250,000 gives 100.
void mem_native(Engine* e) {
  double total = static_cast<double>(e->pools.strings.size()) + e->pools.bytes.size() + e->code.length +
                 arena_weight(e->heap.objects, 4) + arena_weight(e->heap.properties, 24);
  double result = static_cast<double>(static_cast<std::uint64_t>(total / 1000));
  set_return(e, make_number(result > 100 ? 100 : result));
}

// Compares with the NaN value word itself, so a non-number argument gives false.
void is_nan_native(Engine* e) { set_return(e, make_boolean(get_arg(e, 0) == VALUE_NAN)); }

// A radix of 0 lets strtoll read a 0x or leading-0 prefix; radices outside 2 to 36 give NaN.
// Parsing stops at the first invalid character, so "12px" gives 12, while text with no digits
// gives NaN.
void parse_int_native(Engine* e) {
  std::string s;
  if (!string_argument(e, &s)) return;
  int radix = get_int_arg(e, 1, 0);
  if (radix != 0 && (radix < 2 || radix > 36)) {
    set_return(e, VALUE_NAN);
    return;
  }
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, radix);
  set_return(e, end == s.c_str() ? VALUE_NAN : make_number(static_cast<double>(v)));
}

void parse_float_native(Engine* e) {
  std::string s;
  if (!string_argument(e, &s)) return;
  // A C string: the number ends at the first zero byte, as strtod's did.
  double v = 0;
  set_return(e, read_number(s.c_str(), std::strlen(s.c_str()), &v) ? make_number(v) : VALUE_NAN);
}

bool is_alnum(unsigned char c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Letters, digits and the mode's keep set pass through; every other byte becomes %XX in uppercase
// hex. A negative choice falls back to std. Example: a space is %20 in every mode, while '/' is
// kept in std and uri and becomes %2F in cpn.
void escape_native(Engine* e) {
  static const char* const modes[] = {"std", "uri", "cpn", ""};
  static const char* const keep[] = {"*+-./@_", "!#$&'()*+,-./:;=?@_~", "!'()*-._~"};
  std::string s;
  if (!string_argument(e, &s)) return;
  int mode = get_choice_arg(e, 1, modes, 0);
  if (mode < 0) mode = 0;
  std::string out;
  for (unsigned char c : s) {
    // Output stops at the first zero byte, as in a C string.
    if (c == 0) break;
    if (is_alnum(c) || std::strchr(keep[mode], c)) {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out.append(hex, 3);
    }
  }
  set_return(e, make_string(e, out));
}

// Cuts the text at the first zero byte, then decodes each % followed by two hex digits; a %
// without them is copied as it is. Example: "%41%4g" becomes "A%4g".
void unescape_native(Engine* e) {
  std::string s;
  if (!string_argument(e, &s)) return;
  std::size_t end = s.find('\0');
  if (end != std::string::npos) s.resize(end);
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_digit_value(s[i + 1]) >= 0 && hex_digit_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_digit_value(s[i + 1]) * 16 + hex_digit_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  set_return(e, make_string(e, out));
}

// The new object's __p property is set to the prototype argument. A non-object argument stops at
// check_arg.
void object_create_native(Engine* e) {
  Value proto;
  if (!check_arg(e, 0, "proto", TYPE_OBJECT, &proto)) return;
  Value o = make_object(e);
  set_property(e, o, "__p", proto);
  set_return(e, o);
}

// Calls this as a function, with the first argument as its this. If the second argument is an
// array, its elements become the arguments; any other value means no arguments. Arrays over a
// million elements are refused before any element is read.
void apply_native(Engine* e) {
  Value f = get_this(e);
  Value self = get_arg(e, 0);
  Value args = get_arg(e, 1);
  std::vector<Value> argv;
  if (is_array(args)) {
    std::uint64_t n = array_length(e, args);
    if (n > 1000000) {
      set_error(e, TYPE_ERROR, "apply: too many arguments");
      return;
    }
    argv.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) argv.push_back(array_get(e, args, i));
  }
  Value result = VALUE_UNDEFINED;
  call_function(e, &result, f, self, static_cast<int>(argv.size()), argv.data());
  set_return(e, result);
}

// A NaN or non-number this gives "NaN". Digits are clamped to 0 to 20, so toFixed(-3) acts as
// toFixed(0).
void to_fixed_native(Engine* e) {
  Value self = get_this(e);
  if (self == VALUE_NAN || !is_number(self)) {
    set_return(e, make_string(e, "NaN"));
    return;
  }
  Value d = get_arg(e, 0);
  int digits = is_number(d) ? get_int(d) : 0;
  if (digits < 0) digits = 0;
  if (digits > 20) digits = 20;
  // At most 39 characters are kept, as from the box's 40-byte buffer.
  char text[FIXED_TEXT_MAX];
  std::size_t n = write_fixed(get_double(self), digits, text);
  set_return(e, make_string(e, {text, n < 39 ? n : 39}));
}

}  // namespace

// ---- foreign memory ---------------------------------------------------------

std::uint8_t* foreign_byte(Engine* e, Value foreign, std::uint64_t index, bool write) {
  // The index is checked against the bytes left in the host block after the pointer. Example: a
  // 16-byte block with the pointer 4 bytes in allows indices 0 to 11. A write also needs a
  // writable block.
  std::uintptr_t base = static_cast<std::uintptr_t>(value_payload(foreign));
  const HostBlock* block = find_host_block(e, base, 0);
  if (!block) {
    set_error(e, TYPE_ERROR, "foreign pointer has no readable memory");
    return nullptr;
  }
  std::uint64_t rel = base - block->address;
  if (index >= block->size - rel) {
    set_error(e, TYPE_ERROR, "foreign index %llu is outside its memory block",
              static_cast<unsigned long long>(index));
    return nullptr;
  }
  if (write && !block->writable) {
    set_error(e, TYPE_ERROR, "foreign memory block is read-only");
    return nullptr;
  }
  return reinterpret_cast<std::uint8_t*>(base + index);
}

// Answers apply on any non-string receiver, toFixed on numbers, and numeric indexes on foreign
// pointers. Returns true whenever it answered, including a failed foreign read that set an error
// and left undefined; false lets the caller look further.
bool global_member(Engine* e, Value receiver, const char* name, std::size_t len, Value* out) {
  std::string_view member(name, len);
  if (member == "apply" && !is_string(receiver)) {
    *out = native_value(e, apply_native);
    return true;
  }
  if (is_number(receiver) && member == "toFixed") {
    *out = native_value(e, to_fixed_native);
    return true;
  }
  if (is_foreign(receiver)) {
    std::uint64_t index;
    *out = VALUE_UNDEFINED;
    // On a foreign receiver every member name must be an index, so a name such as length is an
    // error.
    if (!parse_index(name, len, &index)) {
      set_error(e, TYPE_ERROR, "foreign index must be a number");
      return true;
    }
    if (std::uint8_t* p = foreign_byte(e, receiver, index, false)) *out = make_number(*p);
    return true;
  }
  return false;
}

// ---- registration ----------------------------------------------------------------

void register_globals(Engine* e, Value global) {
  // global names the global object itself.
  set_property(e, global, "global", global);
  set_method(e, global, "print", print_native);
  set_method(e, global, "mkstr", mkstr_native);
  set_method(e, global, "die", die_native);
  set_method(e, global, "gc", gc_native);
  set_method(e, global, "chr", chr_native);
  set_method(e, global, "mem", mem_native);
  register_json(e, global);
  // Object is a plain object holding only create.
  Value object = make_object(e);
  set_method(e, object, "create", object_create_native);
  set_property(e, global, "Object", object);
  register_bytes(e, global);
  register_array_members(e);
  register_string_members(e);
  set_property(e, global, "NaN", VALUE_NAN);
  set_method(e, global, "isNaN", is_nan_native);
  set_method(e, global, "parseInt", parse_int_native);
  set_method(e, global, "parseFloat", parse_float_native);
  set_method(e, global, "escape", escape_native);
  set_method(e, global, "unescape", unescape_native);
}

}  // namespace corvane

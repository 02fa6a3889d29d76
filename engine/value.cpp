// Value encoding: makers, readers, type tests, truthiness, equality, the
// display form and the property-name form of keys.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/members.h"
#include "engine/number_text.h"
#include "engine/sink.h"
#include "engine/varint.h"

namespace corvane {

namespace {

// Reads an owned pool entry (string or bytes) at offset.
const std::uint8_t* pool_entry(const PodStack<std::uint8_t>& pool, std::uint64_t offset, std::size_t* length) {
  *length = 0;
  // Offset 0 never names an entry, and an offset at or past the pool's end gives null with length
  // 0. Each entry is a varint length followed by that many bytes.
  if (offset == 0 || offset >= pool.size()) return nullptr;
  std::uint64_t n = 0;
  int used = varint_decode(pool.data() + offset, pool.size() - offset, &n);
  // The length is checked against the bytes left after the varint as a subtraction, so a huge
  // decoded n cannot wrap a sum. A truncated varint (used 0) also gives null.
  if (used == 0 || n > pool.size() - offset - used) return nullptr;
  *length = static_cast<std::size_t>(n);
  return pool.data() + offset + used;
}

}  // namespace

// ---- makers -----------------------------------------------------------------

Value make_number(double d) {
  // Every NaN becomes the one VALUE_NAN word, so a NaN whose upper bits look like a tag is never
  // read back as a tagged value.
  if (std::isnan(d)) return VALUE_NAN;
  return std::bit_cast<Value>(d);
}

Value make_boolean(int b) { return b ? VALUE_TRUE : VALUE_FALSE; }

// make_tagged keeps only the low 48 bits of the pointer.
Value make_foreign(const void* p) {
  return make_tagged(TAG_FOREIGN, reinterpret_cast<std::uintptr_t>(p));
}

// Up to four bytes go in bytes 1..4 with the count in byte 0. A longer string uses the five-byte
// form, which has no count and copies exactly the first five bytes into bytes 0..4. Example: "ab"
// gives byte 0 = 2, byte 1 = 'a', byte 2 = 'b' under TAG_STR_SHORT.
Value inline_string(const char* p, std::size_t n) {
  // Byte 0 is the least significant byte of the word (little-endian host).
  std::uint64_t w = 0;
  if (n <= 4) {
    std::memcpy(reinterpret_cast<char*>(&w) + 1, p, n);
    return w | n | (std::uint64_t{TAG_STR_SHORT} << 48);
  }
  std::memcpy(&w, p, 5);
  return w | (std::uint64_t{TAG_STR_FIVE} << 48);
}

// ---- readers ----------------------------------------------------------------

double get_double(Value v) { return std::bit_cast<double>(v); }

// Non-numbers, NaN and values outside the int32 range all give INT32_MIN, the same result as an
// actual -2147483648. Other values truncate toward zero, so -2.7 gives -2.
std::int32_t get_int(Value v) {
  if (!is_number(v)) return INT32_MIN;
  double d = std::trunc(get_double(v));
  if (std::isnan(d) || d < -2147483648.0 || d > 2147483647.0) return INT32_MIN;
  return static_cast<std::int32_t>(d);
}

// Non-numbers, NaN and values outside the int64 range give 0. Other values truncate to int64 and
// keep the low 32 bits, so -1 gives 4294967295 and 4294967296 gives 0.
std::uint32_t get_uint(Value v) {
  if (!is_number(v)) return 0;
  double d = std::trunc(get_double(v));
  if (std::isnan(d) || d < -9223372036854775808.0 || d >= 9223372036854775808.0) return 0;
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
}

// Only the exact VALUE_TRUE word gives 1; every other value, truthy or not, gives 0.
int get_boolean(Value v) { return v == VALUE_TRUE ? 1 : 0; }

void* get_foreign(Value v) {
  if (value_tag(v) != TAG_FOREIGN) return nullptr;
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(value_payload(v)));
}

// The result is a pointer and a byte count, not a copy. Inline forms point into *v itself, so the
// pointer lasts only while that Value stays in place; owned forms point into the string pool.
// Unknown tags give null with length 0.
const char* get_string(Engine* e, const Value* v, std::size_t* length) {
  std::size_t dummy;
  if (!length) length = &dummy;
  *length = 0;
  switch (value_tag(*v)) {
    // Byte 0 holds the count, capped at 4 so the read never runs past the four payload bytes.
    case TAG_STR_SHORT:
      *length = reinterpret_cast<const std::uint8_t*>(v)[0];
      if (*length > 4) *length = 4;
      return reinterpret_cast<const char*>(v) + 1;
    // The five bytes start at byte 0 and there is no count byte.
    case TAG_STR_FIVE:
      *length = 5;
      return reinterpret_cast<const char*>(v);
    case TAG_STR_OWNED:
      return reinterpret_cast<const char*>(pool_entry(e->pools.strings, value_payload(*v), length));
    // A nonzero count in payload bits 32..47 selects the short form, with the address in the low
    // 32 bits. A zero count means the payload is an offset into the foreign-string table, so an
    // empty foreign string is always read from there.
    case TAG_STR_FOREIGN: {
      std::uint64_t payload = value_payload(*v);
      std::uint64_t n = payload >> 32;
      if (n != 0) {
        *length = static_cast<std::size_t>(n);
        return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(payload & 0xffffffffu));
      }
      // Long form: varint length and the full host address.
      const PodStack<std::uint8_t>& t = e->pools.foreign_strings;
      if (payload == 0 || payload >= t.size()) return nullptr;
      std::uint64_t len = 0;
      int used = varint_decode(t.data() + payload, t.size() - payload, &len);
      // Only the address that follows the varint must lie inside the table; the string bytes it
      // points to live outside it.
      if (used == 0 || payload + used + sizeof(std::uintptr_t) > t.size()) return nullptr;
      // memcpy is used because the address follows a varint of varying size and so may sit at any
      // alignment.
      std::uintptr_t address;
      std::memcpy(&address, t.data() + payload + used, sizeof address);
      *length = static_cast<std::size_t>(len);
      return reinterpret_cast<const char*>(address);
    }
    default:
      return nullptr;
  }
}

const std::uint8_t* get_bytes(Engine* e, const Value* v, std::size_t* length) {
  std::size_t dummy;
  if (!length) length = &dummy;
  *length = 0;
  switch (value_tag(*v)) {
    case TAG_BYTES_OWNED:
      return pool_entry(e->pools.bytes, value_payload(*v), length);
    default:
      return nullptr;
  }
}

// These are the same pool bytes get_bytes returns, made writable. Any tag other than owned bytes
// gives null.
std::uint8_t* get_bytes_mutable(Engine* e, const Value* v, std::size_t* length) {
  if (value_tag(*v) != TAG_BYTES_OWNED) {
    if (length) *length = 0;
    return nullptr;
  }
  return const_cast<std::uint8_t*>(get_bytes(e, v, length));
}

// ---- type tests ---------------------------------------------------------------

bool is_number(Value v) { return !is_tagged(v); }
bool is_boolean(Value v) { return value_tag(v) == TAG_BOOLEAN; }
// The four string tags are consecutive, so one range test covers inline, five-byte, owned and
// foreign strings.
bool is_string(Value v) {
  std::uint16_t t = value_tag(v);
  return t >= TAG_STR_SHORT && t <= TAG_STR_FOREIGN;
}
bool is_bytes(Value v) { return value_tag(v) == TAG_BYTES_OWNED; }
// Arrays count as objects here.
bool is_object(Value v) { return value_tag(v) == TAG_OBJECT || value_tag(v) == TAG_ARRAY; }
bool is_array(Value v) { return value_tag(v) == TAG_ARRAY; }
bool is_function(Value v) { return value_tag(v) == TAG_FUNCTION; }
bool is_foreign(Value v) { return value_tag(v) == TAG_FOREIGN; }
bool is_null(Value v) { return v == VALUE_NULL; }
bool is_undefined(Value v) { return v == VALUE_UNDEFINED; }

// VALUE_NAN is not tagged, so it reports TYPE_NUMBER. Tags with no case, such as TAG_UNDEFINED and
// TAG_GC_END, fall to TYPE_UNDEFINED.
ValueType type_of(Value v) {
  if (!is_tagged(v)) return TYPE_NUMBER;
  switch (value_tag(v)) {
    case TAG_OBJECT: return TYPE_OBJECT;
    case TAG_FOREIGN: return TYPE_FOREIGN;
    case TAG_BOOLEAN: return TYPE_BOOLEAN;
    case TAG_STR_SHORT:
    case TAG_STR_FIVE:
    case TAG_STR_OWNED:
    case TAG_STR_FOREIGN: return TYPE_STRING;
    case TAG_BYTES_OWNED: return TYPE_BYTES;
    case TAG_ARRAY: return TYPE_ARRAY;
    case TAG_FUNCTION: return TYPE_FUNCTION;
    case TAG_NULL: return TYPE_NULL;
    default: return TYPE_UNDEFINED;
  }
}

const char* type_name(int type) {
  static const char* const names[] = {"undefined", "null",        "boolean", "number", "string",
                                      "foreign_ptr", "bytes",     "object",  "array",  "function"};
  if (type < 0 || type > 9) return "???";
  return names[type];
}

// ---- truthiness and equality ------------------------------------------------------

bool is_truthy(Engine* e, Value v) {
  // NaN is tested first because, as an untagged word, it would otherwise reach the double test,
  // where NaN != 0.0 is true.
  if (v == VALUE_NAN) return false;
  if (v == VALUE_TRUE) return true;
  // -0.0 compares equal to 0.0, so it is false as well.
  if (!is_tagged(v)) return get_double(v) != 0.0;
  switch (value_tag(v)) {
    case TAG_STR_SHORT:
      // The low byte is the count, so only the empty short string is false. A five-byte string
      // always holds five bytes and is true.
      return (v & 0xff) != 0;
    case TAG_STR_FIVE:
      return true;
    // Pooled and foreign strings are looked up only for their length; a failed lookup leaves
    // length 0 and gives false.
    case TAG_STR_OWNED:
    case TAG_STR_FOREIGN: {
      std::size_t n = 0;
      get_string(e, &v, &n);
      return n > 0;
    }
    case TAG_FUNCTION:
    case TAG_FOREIGN:
    case TAG_OBJECT:
    case TAG_ARRAY:
    case TAG_BYTES_OWNED:
      return true;
    // Undefined, null and false land here.
    default:
      return false;
  }
}

// Identical words are equal, except NaN, which never equals itself, and two different number words
// are unequal. Strings compare by content across all four forms, so an inline "ab" equals an owned
// "ab"; bytes compare by content too.
bool values_equal(Engine* e, Value a, Value b) {
  if (a == VALUE_NAN && b == VALUE_NAN) return false;
  if (a == b) return true;
  if (is_number(a) && is_number(b)) return false;
  if (is_bytes(a) && is_bytes(b)) {
    std::size_t na = 0, nb = 0;
    const std::uint8_t* pa = get_bytes(e, &a, &na);
    const std::uint8_t* pb = get_bytes(e, &b, &nb);
    return na == nb && (na == 0 || std::memcmp(pa, pb, na) == 0);
  }
  if (is_string(a) && is_string(b)) {
    std::size_t na = 0, nb = 0;
    const char* pa = get_string(e, &a, &na);
    const char* pb = get_string(e, &b, &nb);
    return na == nb && (na == 0 || std::memcmp(pa, pb, na) == 0);
  }
  // A foreign pointer whose address is zero equals null, in either order.
  if (is_foreign(a) && is_null(b)) return value_payload(a) == 0;
  if (is_null(a) && is_foreign(b)) return value_payload(b) == 0;
  return false;
}

// ---- display form ---------------------------------------------------------------

namespace {

// "%.*f" of d into the sink, in the C locale's form.
void write_fixed_to(double d, int precision, Sink& out) {
  char text[FIXED_TEXT_MAX];
  out.write(text, write_fixed(d, precision, text));
}

}  // namespace

// An integral value in the int64 range prints as plain digits; a larger integral value is written
// in fixed notation with no decimals.
void format_number(double d, Sink& out) {
  if (std::isnan(d)) {
    out.puts("NaN");
    return;
  }
  if (std::isinf(d)) {
    out.puts(d > 0 ? "Infinity" : "-Infinity");
    return;
  }
  double ipart;
  double frac = std::modf(d, &ipart);
  if (frac == 0.0) {
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
      // Scripts build report lines from integers all the time: to_chars
      // writes the same digits as "%lld" at a fraction of printf's cost.
      char digits[24];
      std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(d));
      out.write(digits, static_cast<std::size_t>(r.ptr - digits));
    } else
      write_fixed_to(d, 0, out);
    return;
  }
  // For a fraction, count the digits of a positive integer part, format with 14 minus that many
  // decimals, strip trailing zeros, then format again with the decimals that remain. Example: 3.25
  // has count 1, gives "3.2500000000000" at 13 decimals, strips to "3.25", and is rewritten with 2
  // decimals. A negative integer part is not counted, so it keeps 14.
  int count = 0;
  if (ipart > 0) {
    for (double x = ipart; x >= 1.0; x = std::floor(x / 10)) ++count;
  }
  int precision = 14 - count;
  if (precision < 0) precision = 0;
  char text[FIXED_TEXT_MAX];
  std::size_t n = write_fixed(d, precision, text);
  while (n > 2 && text[n - 1] == '0') text[--n] = '\0';
  const char* dot = std::strchr(text, '.');
  // At precision 0 (an integer part of 14 or more digits) the fixed text has no dot, and the
  // number is written with 6 decimals instead.
  if (dot)
    write_fixed_to(d, static_cast<int>(text + n - dot - 1), out);
  else
    write_fixed_to(d, 6, out);
}

// Strings are written raw, without quotes. Bytes and objects print fixed placeholders, and arrays
// go to array_display.
void format_value(Engine* e, Value v, Sink& out) {
  if (is_number(v)) {
    format_number(get_double(v), out);
    return;
  }
  switch (value_tag(v)) {
    case TAG_BOOLEAN:
      out.puts(v == VALUE_TRUE ? "true" : "false");
      return;
    case TAG_STR_SHORT:
    case TAG_STR_FIVE:
    case TAG_STR_OWNED:
    case TAG_STR_FOREIGN: {
      std::size_t n = 0;
      const char* p = get_string(e, &v, &n);
      if (p) out.write(p, n);
      return;
    }
    case TAG_BYTES_OWNED:
      out.puts("<bytes>");
      return;
    case TAG_ARRAY:
      array_display(e, v, out);
      return;
    case TAG_OBJECT:
      out.puts("<object>");
      return;
    case TAG_FOREIGN:
      // A foreign payload prints in hex; a function payload prints as a decimal int.
      out.printf("<foreign_ptr@%lx>", static_cast<unsigned long>(value_payload(v)));
      return;
    case TAG_FUNCTION:
      out.printf("<function@%d>", static_cast<int>(value_payload(v)));
      return;
    case TAG_NULL:
      out.puts("null");
      return;
    default:
      out.puts("undefined");
      return;
  }
}

// ---- property-name form ----------------------------------------------------------

bool to_key_string(Engine* e, const Value* key, KeyText* out) {
  // A string key points at its own bytes, inside *key for the inline forms, which is why the key
  // is passed by pointer. A failed lookup becomes an empty key rather than a null pointer.
  Value v = *key;
  if (is_string(v)) {
    out->data = get_string(e, key, &out->length);
    if (!out->data) out->data = "";
    return true;
  }
  const char* fixed = nullptr;
  // Numbers use the display form, written into out->buf, so the number 1 and the string "1" yield
  // the same key text.
  if (is_number(v)) {
    Sink s(out->buf, sizeof out->buf);
    format_number(get_double(v), s);
    out->data = out->buf;
    out->length = s.length;
    return true;
  }
  switch (value_tag(v)) {
    case TAG_BOOLEAN: fixed = v == VALUE_TRUE ? "true" : "false"; break;
    case TAG_UNDEFINED: fixed = "undefined"; break;
    case TAG_NULL: fixed = "null"; break;
    // Foreign pointers and bytes map to fixed quoted texts, so every such value yields the same
    // key.
    case TAG_FOREIGN: fixed = "\"<foreign>\""; break;
    case TAG_BYTES_OWNED: fixed = "\"<bytes>\""; break;
    case TAG_OBJECT:
    case TAG_ARRAY:
      set_error(e, TYPE_ERROR, "conversion from object to string is not supported");
      return false;
    // Functions and any other tag reach this case and also set TYPE_ERROR.
    default:
      set_error(e, TYPE_ERROR, "unknown type to convert to string");
      return false;
  }
  out->data = fixed;
  out->length = std::strlen(fixed);
  return true;
}

}  // namespace corvane

// Bytes: fixed-length binary buffers with in-place methods, and the number
// codec behind geti/seti, struct formats and the register area.
#include "engine/bytes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string_view>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/hex_digit.h"
#include "engine/members.h"

namespace corvane {

// ---- number codec -------------------------------------------------------------

const char* const number_type_names[NUM_TYPE_COUNT + 1] = {
    "1b", "2l", "2b", "4l", "4b", "fl", "fb", "dl", "db",
    "i3412", "i2143", "f3412", "f2143", "d7856", "d2143", ""};

namespace {

// How read_number and write_number turn the assembled big-endian bits into a value: as an unsigned
// integer, or as the bits of an IEEE single or double.
enum NumberKind { KIND_UINT, KIND_SINGLE, KIND_DOUBLE };

// The byte layout of one number type; kLayouts holds one per NumberType, in enum order.
struct NumberLayout {
  int width;
  NumberKind kind;
  // order[m] = which byte of the big-endian form sits at memory position m.
  std::uint8_t order[8];
};

// Rows follow NumberType order, so an index from find_number_type or get_choice_arg selects its
// layout directly. For example, "i3412" places 0x11223344 in memory as 33 44 11 22: memory
// position 0 takes big-endian byte 2.
constexpr NumberLayout kLayouts[NUM_TYPE_COUNT] = {
    {1, KIND_UINT, {0}},
    {2, KIND_UINT, {1, 0}},
    {2, KIND_UINT, {0, 1}},
    {4, KIND_UINT, {3, 2, 1, 0}},
    {4, KIND_UINT, {0, 1, 2, 3}},
    {4, KIND_SINGLE, {3, 2, 1, 0}},
    {4, KIND_SINGLE, {0, 1, 2, 3}},
    {8, KIND_DOUBLE, {7, 6, 5, 4, 3, 2, 1, 0}},
    {8, KIND_DOUBLE, {0, 1, 2, 3, 4, 5, 6, 7}},
    {4, KIND_UINT, {2, 3, 0, 1}},
    {4, KIND_UINT, {1, 0, 3, 2}},
    {4, KIND_SINGLE, {2, 3, 0, 1}},
    {4, KIND_SINGLE, {1, 0, 3, 2}},
    {8, KIND_DOUBLE, {6, 7, 4, 5, 2, 3, 0, 1}},
    {8, KIND_DOUBLE, {1, 0, 3, 2, 5, 4, 7, 6}},
};

// Guards every kLayouts access; -1 (a string field, or an unknown name) and NUM_TYPE_COUNT both
// fail it.
bool valid_type(int type) { return type >= 0 && type < NUM_TYPE_COUNT; }

}  // namespace

// The trailing empty entry of number_type_names is never compared, because the loop stops at
// NUM_TYPE_COUNT.
int find_number_type(const char* name, std::size_t length) {
  for (int i = 0; i < NUM_TYPE_COUNT; ++i) {
    if (std::string_view(number_type_names[i]) == std::string_view(name, length)) return i;
  }
  return -1;
}

int number_type_width(int type) { return valid_type(type) ? kLayouts[type].width : 0; }

// Bytes are first scattered into big-endian order through the layout's order table, then folded
// into one integer. Integer types always read unsigned, so a "2b" field holding FF FF reads as
// 65535 and never as -1.
double read_number(const void* p, int type) {
  if (!valid_type(type)) return 0;
  const NumberLayout& l = kLayouts[type];
  const auto* mem = static_cast<const std::uint8_t*>(p);
  std::uint64_t big = 0;  // the big-endian form, most significant byte first
  std::uint8_t be[8] = {};
  // be[order[m]] = mem[m] is the inverse of the assignment at the end of write_number, so a
  // written value reads back through the same row.
  for (int m = 0; m < l.width; ++m) be[l.order[m]] = mem[m];
  for (int i = 0; i < l.width; ++i) big = (big << 8) | be[i];
  switch (l.kind) {
    case KIND_UINT:
      return static_cast<double>(big);
    case KIND_SINGLE: {
      std::uint32_t bits = static_cast<std::uint32_t>(big);
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    case KIND_DOUBLE: {
      double d;
      std::memcpy(&d, &big, 8);
      return d;
    }
  }
  return 0;
}

// Integers are truncated toward zero into int64 and their low width bytes are kept. For example,
// -1 written as "2l" stores FF FF, and 65536 written as "2l" stores 00 00.
void write_number(void* p, double value, int type) {
  if (!valid_type(type)) return;
  const NumberLayout& l = kLayouts[type];
  std::uint64_t big = 0;
  switch (l.kind) {
    case KIND_UINT: {
      std::int64_t i = INT64_MIN;
      // Out-of-range values and NaN fail this test and keep INT64_MIN, whose low bytes are all
      // zero for every integer width.
      if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) i = static_cast<std::int64_t>(value);
      big = static_cast<std::uint64_t>(i);
      break;
    }
    case KIND_SINGLE: {
      float f = static_cast<float>(value);
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      big = bits;
      break;
    }
    case KIND_DOUBLE:
      std::memcpy(&big, &value, 8);
      break;
  }
  std::uint8_t be[8];
  // Fills be from the least significant end, so be[0] holds the most significant of the width
  // bytes kept.
  for (int i = l.width - 1; i >= 0; --i, big >>= 8) be[i] = static_cast<std::uint8_t>(big);
  auto* mem = static_cast<std::uint8_t*>(p);
  for (int m = 0; m < l.width; ++m) mem[m] = be[l.order[m]];
}

// ---- struct formats -------------------------------------------------------------

long parse_struct_format(Engine* e, int arg_index, int* sizes, int* types) {
  Value format;
  if (!check_arg(e, arg_index, "struct", TYPE_ARRAY, &format)) return 0;
  // The format alternates field name and type code, so n is twice the field count: 2..40 items for
  // 1..20 fields.
  std::uint64_t n = array_length(e, format);
  if (n % 2 != 0) {
    set_error(e, TYPE_ERROR, "struct array length must be even.");
    return 0;
  }
  if (n < 2 || n > 2 * MAX_STRUCT_FIELDS) {
    set_error(e, TYPE_ERROR, "struct item quantity must be 1 .. 20.");
    return 0;
  }
  long total = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    Value item = array_get(e, format, i);
    if (!is_string(item)) {
      set_error(e, TYPE_ERROR, "all items of format array must be string.");
      return 0;
    }
    // Even items are names. They are only checked to be strings here; bytes_getv and bytes_setv
    // read them later through FieldName.
    if (i % 2 == 0) continue;
    std::size_t len;
    const char* s = get_string(e, &item, &len);
    int type = find_number_type(s, len);
    long width = number_type_width(type);
    // A string field has no type index. "s16", for example, gives width 16 and type -1, while "s"
    // alone or "sx" is rejected as a wrong type.
    if (type < 0 && len >= 2 && s[0] == 's' && s[1] >= '0' && s[1] <= '9') {
      // "s<N>": digits after the s, anything after them is ignored.
      width = 0;
      for (std::size_t k = 1; k < len && s[k] >= '0' && s[k] <= '9' && width <= 0x7fffffff; ++k)
        width = width * 10 + (s[k] - '0');
      // Digits past 0x7fffffff zero the width, so the field fails the width < 1 check below; "s0"
      // fails it too.
      if (width > 0x7fffffff) width = 0;
    }
    if (width < 1) {
      set_error(e, BAD_ARGUMENTS, "wrong type.");
      return 0;
    }
    sizes[i / 2] = static_cast<int>(width);
    types[i / 2] = type;
    total += width;
  }
  return total;
}

// ---- Bytes methods ------------------------------------------------------------------

namespace {

// The receiver's buffer; a receiver that is not Bytes reads as empty.
struct Receiver {
  // A copy of the receiver, through which data and length are fetched.
  Value self;
  std::uint8_t* data = nullptr;
  std::size_t length = 0;
  explicit Receiver(Engine* e) : self(get_this(e)) {
    if (is_bytes(self)) data = get_bytes_mutable(e, &self, &length);
  }
};

// Valid positions are 0 .. length-1, so no position passes on an empty buffer.
bool pos_in_buffer(long pos, std::size_t length) { return pos >= 0 && static_cast<std::size_t>(pos) < length; }

void bytes_gets(Engine* e) {
  Receiver r(e);
  long pos = get_int_arg(e, 0, 0);
  // An empty buffer read at position 0 gives an empty string rather than an error.
  if (pos == 0 && r.length == 0) {
    set_return(e, VALUE_EMPTY_STRING);
    return;
  }
  if (!pos_in_buffer(pos, r.length)) {
    set_error(e, BAD_ARGUMENTS, "invalid pos.");
    return;
  }
  std::size_t room = r.length - pos;
  // The count defaults to the whole length and is then cut to the bytes left after pos.
  std::size_t n = static_cast<std::uint32_t>(get_int_arg(e, 1, static_cast<int>(r.length)));
  if (n > room) n = room;
  // The string stops at the first zero byte. For example, with the bytes 61 62 00 63, gets(0)
  // returns "ab".
  const void* zero = std::memchr(r.data + pos, 0, n);
  if (zero) n = static_cast<const std::uint8_t*>(zero) - (r.data + pos);
  set_return(e, make_string(e, {reinterpret_cast<const char*>(r.data + pos), n}));
}

void bytes_sets(Engine* e) {
  Receiver r(e);
  Value text;
  if (!check_arg(e, 0, "value", TYPE_STRING, &text)) return;
  long pos = get_int_arg(e, 1, 0);
  if (!pos_in_buffer(pos, r.length)) {
    set_error(e, BAD_ARGUMENTS, "invalid pos.");
    return;
  }
  std::size_t slen;
  const char* s = get_string(e, &text, &slen);
  long n = get_int_arg(e, 2, static_cast<int>(slen));
  // A negative count, or one past the string's end, writes the whole string. No terminating zero
  // is added, and bytes past the buffer's end are dropped.
  if (n < 0 || static_cast<std::size_t>(n) > slen) n = static_cast<long>(slen);
  std::size_t count = std::min<std::size_t>(n, r.length - pos);
  std::memmove(r.data + pos, s, count);
}

// Reads the type argument; absent or unknown means "1b", -1 after an error.
int type_arg(Engine* e, int index) { return get_choice_arg(e, index, number_type_names, NUM_1B); }

// The whole number must fit. For example, "4l" at pos 1 of a 4-byte buffer needs bytes 1..4 and
// fails.
bool number_pos_ok(Engine* e, long pos, long width, std::size_t length) {
  if (pos >= 0 && pos + width <= static_cast<long>(length)) return true;
  set_error(e, BAD_ARGUMENTS, "invalid pos(%ld of %ld).", pos, static_cast<long>(length));
  return false;
}

void bytes_geti(Engine* e) {
  Receiver r(e);
  // Arguments are (pos, type) for geti but (value, pos, type) for seti.
  int type = type_arg(e, 1);
  if (type < 0) return;
  long pos = get_int_arg(e, 0, 0);
  if (!number_pos_ok(e, pos, number_type_width(type), r.length)) return;
  set_return(e, make_number(read_number(r.data + pos, type)));
}

void bytes_seti(Engine* e) {
  Receiver r(e);
  Value v;
  if (!check_arg(e, 0, "value", TYPE_NUMBER, &v)) return;
  int type = type_arg(e, 2);
  if (type < 0) return;
  long pos = get_int_arg(e, 1, 0);
  if (!number_pos_ok(e, pos, number_type_width(type), r.length)) return;
  write_number(r.data + pos, get_double(v), type);
}

// Field name (element 2*i of the format) as pointer and length; the value
// copy keeps inline names addressable.
struct FieldName {
  Value v;
  const char* p;
  std::size_t len;
  FieldName(Engine* e, Value format, int field) : v(array_get(e, format, 2 * field)) { p = get_string(e, &v, &len); }
  std::string_view text() const { return {p, len}; }
};

void bytes_getv(Engine* e) {
  int sizes[MAX_STRUCT_FIELDS], types[MAX_STRUCT_FIELDS];
  long total = parse_struct_format(e, 0, sizes, types);
  if (total == 0) return;
  Value format = get_arg(e, 0);
  Receiver r(e);
  long pos = get_int_arg(e, 1, 0);
  if (!number_pos_ok(e, pos, total, r.length)) return;
  Value target = get_arg(e, 2);
  // A missing or non-object third argument gets a fresh object, so fields land on the caller's
  // object only when one is passed.
  if (arg_count(e) < 3 || type_of(target) != TYPE_OBJECT) target = make_object(e);
  int fields = static_cast<int>(array_length(e, format) / 2);
  // Only making bytes moves the bytes pool, and collections wait for the run
  // loop: the receiver's bytes stay where they are while fields are made.
  for (int i = 0; i < fields; ++i) {
    const std::uint8_t* at = r.data + pos;
    Value v;
    // Numeric fields read through the codec. String fields ("s<N>") stop at their first zero byte
    // or at N bytes.
    if (types[i] >= 0) {
      v = make_number(read_number(at, types[i]));
    } else {
      const void* zero = std::memchr(at, 0, sizes[i]);
      std::size_t n = zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - at) : sizes[i];
      v = make_string(e, {reinterpret_cast<const char*>(at), n});
    }
    FieldName name(e, format, i);
    set_property(e, target, name.text(), v);
    pos += sizes[i];
  }
  set_return(e, target);
}

void bytes_setv(Engine* e) {
  int sizes[MAX_STRUCT_FIELDS], types[MAX_STRUCT_FIELDS];
  long total = parse_struct_format(e, 0, sizes, types);
  if (total == 0) return;
  Value format = get_arg(e, 0);
  Value obj;
  if (!check_arg(e, 1, "value", TYPE_OBJECT, &obj)) return;
  Receiver r(e);
  long pos = get_int_arg(e, 2, 0);
  if (!number_pos_ok(e, pos, total, r.length)) return;
  int fields = static_cast<int>(array_length(e, format) / 2);
  // Fields are written in format order. An error on a later field leaves the earlier fields
  // already written in the buffer.
  for (int i = 0; i < fields; ++i) {
    FieldName name(e, format, i);
    Value v = get_property(e, obj, name.text());
    std::uint8_t* at = r.data + pos;
    if (types[i] < 0) {
      if (!is_string(v)) {
        set_error(e, BAD_ARGUMENTS, "value of %.*s must be a string.", static_cast<int>(name.len), name.p);
        return;
      }
      std::size_t slen;
      const char* s = get_string(e, &v, &slen);
      const void* zero = std::memchr(s, 0, slen);
      if (zero) slen = static_cast<const char*>(zero) - s;
      std::size_t n = std::min<std::size_t>(slen, sizes[i]);
      std::memcpy(at, s, n);
      // Pads with zeros to the field width. For example, "ab" into "s4" stores 61 62 00 00, and a
      // longer string is cut to 4 bytes.
      std::memset(at + n, 0, sizes[i] - n);
    } else {
      if (!is_number(v)) {
        set_error(e, BAD_ARGUMENTS, "value of %.*s must be a number.", static_cast<int>(name.len), name.p);
        return;
      }
      write_number(at, get_double(v), types[i]);
    }
    pos += sizes[i];
  }
}

void bytes_sub(Engine* e) {
  Receiver r(e);
  long pos = get_int_arg(e, 0, 0);
  if (!pos_in_buffer(pos, r.length)) {
    set_error(e, BAD_ARGUMENTS, "invalid pos.");
    return;
  }
  long len = get_int_arg(e, 1, static_cast<int>(r.length));
  if (len <= 0) {
    set_error(e, BAD_ARGUMENTS, "invalid len.");
    return;
  }
  // The length is cut to what is left after pos. For example, sub(2, 100) on 5 bytes yields 3
  // bytes.
  std::size_t n = std::min<std::size_t>(len, r.length - pos);
  // make_bytes may grow the pool the source lives in: copy out first.
  std::vector<std::uint8_t> copy(r.data + pos, r.data + pos + n);
  set_return(e, make_bytes(e, copy.data(), n));
}

void bytes_copy(Engine* e) {
  Receiver r(e);
  Value src;
  if (!check_arg(e, 0, "src", TYPE_BYTES, &src)) return;
  std::size_t src_len;
  // The source may be the receiver itself, which is why the copy below uses memmove.
  const std::uint8_t* from = get_bytes(e, &src, &src_len);
  long dst_pos = get_int_arg(e, 1, 0);
  if (!pos_in_buffer(dst_pos, r.length)) {
    set_error(e, BAD_ARGUMENTS, "invalid dst pos.");
    return;
  }
  long len = get_int_arg(e, 2, static_cast<int>(src_len));
  if (len <= 0) {
    set_error(e, BAD_ARGUMENTS, "invalid copy len.");
    return;
  }
  long src_pos = get_int_arg(e, 3, 0);
  if (!pos_in_buffer(src_pos, src_len)) {
    set_error(e, BAD_ARGUMENTS, "invalid src pos.");
    return;
  }
  // The count is limited both by the source bytes after src_pos and by the room after dst_pos.
  std::size_t n = std::min<std::size_t>(len, src_len - src_pos);
  n = std::min<std::size_t>(n, r.length - dst_pos);
  std::memmove(r.data + dst_pos, from + src_pos, n);  // same buffer may overlap
}

void bytes_hex(Engine* e) {
  Receiver r(e);
  if (r.length == 0) {
    set_return(e, VALUE_EMPTY_STRING);
    return;
  }
  // Uppercase digits are used only when the first argument is exactly true; anything else gives
  // lowercase.
  const char* digits = get_arg(e, 0) == VALUE_TRUE && arg_count(e) > 0 ? "0123456789ABCDEF" : "0123456789abcdef";
  // Written straight into the string pool, which counts against the cap.
  char small[4];
  char* text = small;
  Value s = VALUE_UNDEFINED;
  // One or two bytes make at most four digits, which fit in small and are returned as an inline
  // string instead of using the pool.
  if (r.length > 2) {
    s = alloc_string(e, 2 * r.length, &text);
    if (!text) return;
  }
  for (std::size_t i = 0; i < r.length; ++i) {
    text[2 * i] = digits[r.data[i] >> 4];
    text[2 * i + 1] = digits[r.data[i] & 15];
  }
  set_return(e, r.length > 2 ? s : inline_string(small, 2 * r.length));
}

void bytes_create(Engine* e) {
  Value arg = get_arg(e, 0);
  // With no arguments, create sets no return value.
  if (arg_count(e) < 1) return;
  if (is_number(arg)) {
    std::int32_t n = get_int(arg);
    // Zero or a negative size sets no return value. A positive size makes a buffer with no source
    // bytes given.
    if (n > 0) set_return(e, make_bytes(e, nullptr, static_cast<std::size_t>(n)));
    return;
  }
  if (!is_string(arg)) return;
  // Mode 0 ("str", the default) copies the string's bytes. Mode 1 ("hex") decodes digit pairs.
  static const char* const modes[] = {"str", "hex", ""};
  int mode = get_choice_arg(e, 1, modes, 0);
  if (mode < 0) return;
  std::size_t len;
  const char* s = get_string(e, &arg, &len);
  if (len == 0) return;
  if (mode == 0) {
    set_return(e, make_bytes(e, s, len));
    return;
  }
  std::vector<std::uint8_t> out;
  out.reserve(len / 2);
  // Decoding stops at the first pair with a non-hex digit, and an odd trailing digit is dropped.
  // For example, "0a1gff" gives the single byte 0x0a.
  for (std::size_t i = 0; i + 1 < len; i += 2) {
    int hi = hex_digit_value(s[i]), lo = hex_digit_value(s[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
  }
  if (!out.empty()) set_return(e, make_bytes(e, out.data(), out.size()));
}

struct BytesMethod {
  std::string_view name;
  NativeFunction fn;
};

// The instance methods reached through bytes_member. Only create lives on the global Bytes object.
constexpr BytesMethod kMethods[] = {
    {"gets", bytes_gets}, {"sets", bytes_sets}, {"geti", bytes_geti}, {"seti", bytes_seti}, {"getv", bytes_getv},
    {"setv", bytes_setv}, {"sub", bytes_sub},   {"copy", bytes_copy}, {"hex", bytes_hex},
};

}  // namespace

// Lookup order is method names, then "length", then a numeric index. Any other name returns false,
// and an index at or past the size gives undefined.
bool bytes_member(Engine* e, const Value* bytes, const char* name, std::size_t len, Value* out) {
  for (const BytesMethod& m : kMethods) {
    if (m.name == std::string_view(name, len)) {
      *out = native_value(e, m.fn);
      return true;
    }
  }
  std::size_t size = 0;
  const std::uint8_t* data = get_bytes(e, bytes, &size);
  if (std::string_view(name, len) == "length") {
    *out = make_number(static_cast<double>(size));
    return true;
  }
  std::uint64_t index;
  if (!parse_index(name, len, &index)) return false;
  *out = index < size ? make_number(data[index]) : VALUE_UNDEFINED;
  return true;
}

// Stores only the low 8 bits of the value, so 257 stores 1 and -1 stores 255. Keys and values that
// are not numbers are errors, as are indexes outside 0 .. size-1.
int bytes_set_index(Engine* e, Value bytes, Value key, Value v) {
  if (!is_number(key)) return set_error(e, TYPE_ERROR, "index must be a number");
  if (!is_number(v)) return set_error(e, TYPE_ERROR, "only number can be assigned");
  std::size_t size = 0;
  std::uint8_t* data = get_bytes_mutable(e, &bytes, &size);
  std::int32_t index = get_int(key);
  if (!data || index < 0 || static_cast<std::size_t>(index) >= size)
    return set_error(e, TYPE_ERROR, "index is out of range");
  data[index] = static_cast<std::uint8_t>(get_int(v) & 0xff);
  return NO_ERROR;
}

// Registers only the constructor; buffers it makes get their methods through bytes_member.
void register_bytes(Engine* e, Value global) {
  Value bytes = make_object(e);
  set_method(e, bytes, "create", bytes_create);
  set_property(e, global, "Bytes", bytes);
}

}  // namespace corvane

// Built-in members of string values. Strings are byte strings: every length,
// index and position counts bytes.
#include <cstring>
#include <string_view>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/members.h"

namespace corvane {

namespace {

constexpr int SPLIT_LIMIT = 256;

// Negative positions count from the end; the result lies in 0..n.
std::size_t normalize_position(long p, std::size_t n) {
  if (p < 0) {
    p += static_cast<long>(n);
    if (p < 0) p = 0;
  }
  return static_cast<std::size_t>(p) > n ? n : static_cast<std::size_t>(p);
}

// A string argument's bytes, in place: valid until the next string is
// made, which may move the pool (making one from them is safe, as the
// pool rebases a source inside itself).
std::string_view text_of(Engine* e, const Value* v) {
  std::size_t n = 0;
  const char* p = get_string(e, v, &n);
  return p ? std::string_view(p, n) : std::string_view();
}

bool string_arg(Engine* e, int index, const char* name, Value* v, std::string_view* out) {
  if (!check_arg(e, index, name, TYPE_STRING, v)) return false;
  *out = text_of(e, v);
  return true;
}

bool number_arg(Engine* e, int index, const char* name, long* out) {
  Value v;
  if (!check_arg(e, index, name, TYPE_NUMBER, &v)) return false;
  *out = get_int(v);
  return true;
}

void str_at(Engine* e) {
  Value self;
  std::string_view text;
  long index;
  if (!string_arg(e, -1, "this", &self, &text) || !number_arg(e, 0, "index", &index)) return;
  std::size_t i = normalize_position(index, text.size());
  if (i < text.size()) set_return(e, make_number(static_cast<std::uint8_t>(text[i])));
}

void str_index_of(Engine* e) {
  Value self, search_v;
  std::string_view text, search;
  if (!string_arg(e, -1, "this", &self, &text) || !string_arg(e, 0, "searchValue", &search_v, &search)) return;
  long from = 0;
  if (arg_count(e) > 1 && !number_arg(e, 1, "fromIndex", &from)) return;
  if (from < 0) from = 0;
  if (static_cast<std::size_t>(from) > text.size()) from = static_cast<long>(text.size());
  std::size_t at = text.find(search, static_cast<std::size_t>(from));
  set_return(e, make_number(at != std::string_view::npos ? static_cast<double>(at) : -1));
}

void str_slice(Engine* e) {
  Value self;
  std::string_view text;
  long begin, end = 0;
  if (!string_arg(e, -1, "this", &self, &text) || !number_arg(e, 0, "beginSlice", &begin)) return;
  bool has_end = arg_count(e) > 1;
  if (has_end && !number_arg(e, 1, "endSlice", &end)) return;
  std::size_t b = normalize_position(begin, text.size());
  std::size_t t = has_end ? normalize_position(end, text.size()) : text.size();
  if (t < b) t = b;
  set_return(e, make_string(e, text.substr(b, t - b)));
}

void str_split(Engine* e) {
  Value pieces = make_array(e);
  Value self, sep_v;
  std::string_view text, sep;
  if (!string_arg(e, -1, "this", &self, &text) || !string_arg(e, 0, "separator", &sep_v, &sep)) return;
  long limit = SPLIT_LIMIT;
  if (arg_count(e) > 1) {
    if (!number_arg(e, 1, "howmany", &limit)) return;
    if (limit < 0) limit = 0;
    if (limit > SPLIT_LIMIT) limit = SPLIT_LIMIT;
  }
  set_return(e, pieces);  // filled below, after the last argument read
  std::uint64_t made = 0;
  // Each piece made may move the pool: the texts are read again when it did.
  const std::uint8_t* pool = e->pools.strings.data();
  auto add = [&](std::size_t from, std::size_t n) {
    array_set(e, pieces, made++, make_string(e, text.substr(from, n)));
    if (e->pools.strings.data() == pool) return;
    pool = e->pools.strings.data();
    text = text_of(e, &self);
    sep = text_of(e, &sep_v);
  };
  const std::uint64_t most = static_cast<std::uint64_t>(limit);
  if (sep.empty()) {
    for (std::size_t i = 0; i < text.size() && made < most; ++i) add(i, 1);
    return;
  }
  // A non-empty separator works on C text: both end at their first zero byte.
  const std::size_t text_end = text.find('\0') == std::string_view::npos ? text.size() : text.find('\0');
  const std::size_t sep_len = sep.find('\0') == std::string_view::npos ? sep.size() : sep.find('\0');
  std::size_t cur = 0;
  // A separator of zero bytes never matches real text.
  while (sep_len > 0 && made < most) {
    std::size_t at = text.substr(0, text_end).find(sep.substr(0, sep_len), cur);
    if (at == std::string_view::npos) break;
    add(cur, at - cur);
    cur = at + sep_len;
  }
  if (made < most) add(cur, text_end - cur);
}

struct StringMethod {
  std::string_view name;
  NativeFunction fn;
};

constexpr StringMethod kMethods[] = {
    {"at", str_at}, {"charCodeAt", str_at}, {"indexOf", str_index_of}, {"slice", str_slice}, {"split", str_split},
};

bool is_name(const char* name, std::size_t len, std::string_view want) { return std::string_view(name, len) == want; }

}  // namespace

void register_string_members(Engine* e) {
  for (const StringMethod& m : kMethods) native_value(e, m.fn);
}

bool string_member(Engine* e, const Value* str, const char* name, std::size_t len, Value* out) {
  for (const StringMethod& m : kMethods) {
    if (is_name(name, len, m.name)) {
      *out = make_foreign(reinterpret_cast<const void*>(m.fn));  // registered once
      return true;
    }
  }
  // Only the length and the bytes need the text itself.
  std::size_t size = 0;
  const char* p = get_string(e, str, &size);
  if (is_name(name, len, "length")) {
    *out = make_number(static_cast<double>(size));
    return true;
  }
  std::uint64_t index = 0;
  if (!parse_index(name, len, &index)) return false;
  *out = index < size ? make_string(e, {p + index, 1}) : VALUE_UNDEFINED;
  return true;
}

}  // namespace corvane

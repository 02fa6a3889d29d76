// Built-in members of string values. Strings are byte strings: every length,
// index and position counts bytes.
#include <cstring>
#include <string>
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

// The receiver's bytes, copied: making new strings may move the pool.
bool this_text(Engine* e, std::string* out) {
  Value self;
  if (!check_arg(e, -1, "this", TYPE_STRING, &self)) return false;
  std::size_t n;
  const char* p = get_string(e, &self, &n);
  out->assign(p, n);
  return true;
}

bool string_arg(Engine* e, int index, const char* name, std::string* out) {
  Value v;
  if (!check_arg(e, index, name, TYPE_STRING, &v)) return false;
  std::size_t n;
  const char* p = get_string(e, &v, &n);
  out->assign(p, n);
  return true;
}

bool number_arg(Engine* e, int index, const char* name, long* out) {
  Value v;
  if (!check_arg(e, index, name, TYPE_NUMBER, &v)) return false;
  *out = get_int(v);
  return true;
}

void str_at(Engine* e) {
  std::string text;
  long index;
  if (!this_text(e, &text) || !number_arg(e, 0, "index", &index)) return;
  std::size_t i = normalize_position(index, text.size());
  if (i < text.size()) set_return(e, make_number(static_cast<std::uint8_t>(text[i])));
}

void str_index_of(Engine* e) {
  std::string text, search;
  if (!this_text(e, &text) || !string_arg(e, 0, "searchValue", &search)) return;
  long from = 0;
  if (arg_count(e) > 1 && !number_arg(e, 1, "fromIndex", &from)) return;
  if (from < 0) from = 0;
  if (static_cast<std::size_t>(from) > text.size()) from = static_cast<long>(text.size());
  std::size_t at = text.find(search, static_cast<std::size_t>(from));
  set_return(e, make_number(at != std::string::npos ? static_cast<double>(at) : -1));
}

void str_slice(Engine* e) {
  std::string text;
  long begin, end = 0;
  if (!this_text(e, &text) || !number_arg(e, 0, "beginSlice", &begin)) return;
  bool has_end = arg_count(e) > 1;
  if (has_end && !number_arg(e, 1, "endSlice", &end)) return;
  std::size_t b = normalize_position(begin, text.size());
  std::size_t t = has_end ? normalize_position(end, text.size()) : text.size();
  if (t < b) t = b;
  set_return(e, make_string(e, std::string_view(text).substr(b, t - b)));
}

void str_split(Engine* e) {
  Value pieces = make_array(e);
  std::string text, sep;
  if (!this_text(e, &text) || !string_arg(e, 0, "separator", &sep)) return;
  long limit = SPLIT_LIMIT;
  if (arg_count(e) > 1) {
    if (!number_arg(e, 1, "howmany", &limit)) return;
    if (limit < 0) limit = 0;
    if (limit > SPLIT_LIMIT) limit = SPLIT_LIMIT;
  }
  set_return(e, pieces);  // filled below, after the last argument read
  long made = 0;
  auto add = [&](const char* p, std::size_t n) {
    array_append(e, pieces, make_string(e, {p, n}));
    ++made;
  };
  if (sep.empty()) {
    for (std::size_t i = 0; i < text.size() && made < limit; ++i) add(&text[i], 1);
    return;
  }
  // A non-empty separator works on C text: both end at their first zero byte.
  text.resize(std::strlen(text.c_str()));
  sep.resize(std::strlen(sep.c_str()));
  if (sep.empty()) sep.assign(1, '\0');  // a separator of zero bytes never matches real text
  std::size_t cur = 0;
  while (made < limit) {
    std::size_t at = text.find(sep, cur);
    if (at == std::string::npos) break;
    add(text.data() + cur, at - cur);
    cur = at + sep.size();
  }
  if (made < limit) add(text.data() + cur, text.size() - cur);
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

bool string_member(Engine* e, const Value* str, const char* name, std::size_t len, Value* out) {
  std::size_t size = 0;
  const char* p = get_string(e, str, &size);
  if (is_name(name, len, "length")) {
    *out = make_number(static_cast<double>(size));
    return true;
  }
  for (const StringMethod& m : kMethods) {
    if (is_name(name, len, m.name)) {
      *out = native_value(e, m.fn);
      return true;
    }
  }
  std::uint64_t index = 0;
  if (!parse_index(name, len, &index)) return false;
  *out = index < size ? make_string(e, {p + index, 1}) : VALUE_UNDEFINED;
  return true;
}

}  // namespace corvane

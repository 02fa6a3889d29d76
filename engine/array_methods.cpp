// Built-in members of arrays (splice, join, push, length) and the joined
// display form that print and string concatenation use for arrays.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/members.h"
#include "engine/native_result.h"
#include "engine/sink.h"

namespace corvane {

namespace {

constexpr std::size_t JOIN_ROOM = 1200;   // a joined text never exceeds this
constexpr std::size_t JOIN_PIECE = 128;   // each element's display form keeps 127 bytes
// Arrays nested deeper than this display as "<array>", so a deeply nested
// array cannot exhaust the C stack through format_value -> array_display.
constexpr int DISPLAY_DEPTH_LIMIT = 64;

thread_local int display_depth = 0;

bool this_array(Engine* e, Value* out) { return check_arg(e, -1, "this", TYPE_ARRAY, out); }

// Writes the join of arr with sep into out (at most JOIN_ROOM bytes).
void join_into(Engine* e, Value arr, const char* sep, std::size_t sep_len, Sink& out) {
  std::uint64_t n = array_length(e, arr);
  if (n == 0) return;
  ++display_depth;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i > 0) {
      if (sep_len + JOIN_PIECE >= JOIN_ROOM - out.length) break;
      out.write(sep, sep_len);
    }
    FixedSink<JOIN_PIECE> piece;
    format_value(e, array_get(e, arr, i), piece);
    out.write(piece.data, piece.length);
  }
  --display_depth;
}

void arr_join(Engine* e) {
  NativeResult result(e, VALUE_EMPTY_STRING);
  char* work = static_cast<char*>(std::malloc(JOIN_ROOM + 2));
  if (!work) {
    set_error(e, OUT_OF_MEMORY, "Out of memory!");
    return;
  }
  Value self, sep;
  if (this_array(e, &self) && check_arg(e, 0, "separator", TYPE_STRING, &sep)) {
    std::size_t sep_len;
    const char* sep_text = get_string(e, &sep, &sep_len);
    Sink out(work, JOIN_ROOM + 1);
    join_into(e, self, sep_text, sep_len, out);
    result = make_string(e, work, static_cast<long>(std::strlen(work)));
  }
  std::free(work);
}

void arr_push(Engine* e) {
  NativeResult result(e, VALUE_UNDEFINED);
  Value self;
  if (!this_array(e, &self)) return;
  int n = arg_count(e);
  for (int i = 0; i < n; ++i) {
    if (array_append(e, self, get_arg(e, i)) != 0) return;
  }
  result = make_number(static_cast<double>(array_length(e, self)));
}

void delete_element(Engine* e, Value arr, std::uint64_t index) {
  char name[24];
  int len = std::snprintf(name, sizeof name, "%llu", static_cast<unsigned long long>(index));
  delete_property(e, arr, name, len);
}

void move_element(Engine* e, Value arr, std::uint64_t from, std::uint64_t to) {
  array_set(e, arr, to, array_get(e, arr, from));
  delete_element(e, arr, from);
}

void arr_splice(Engine* e) {
  Value removed = make_array(e);
  NativeResult result(e, removed);
  Value self, start_v;
  if (!this_array(e, &self) || !check_arg(e, 0, "start", TYPE_NUMBER, &start_v)) return;
  std::int64_t n = static_cast<std::int64_t>(array_length(e, self));
  std::int64_t s = get_int(start_v);
  if (s < 0) s = std::max<std::int64_t>(s + n, 0);
  if (s > n) s = n;
  std::int64_t d = n - s, k = 0;
  if (arg_count(e) >= 2) {
    Value count_v;
    if (!check_arg(e, 1, "deleteCount", TYPE_NUMBER, &count_v)) return;
    d = get_int(count_v);
    k = arg_count(e) - 2;
  }
  if (d > n - s) d = n - s;
  else if (d < 0) d = 0;
  for (std::int64_t i = s; i < s + d; ++i) array_append(e, removed, array_get(e, self, i));
  std::int64_t delta = k - d;
  if (delta < 0) {
    for (std::int64_t i = s; i < n; ++i) {
      if (i < s - delta) delete_element(e, self, i);
      else move_element(e, self, i, i + delta);
    }
  } else if (delta > 0) {
    for (std::int64_t i = n - 1; i >= s; --i) move_element(e, self, i, i + delta);
  }
  for (std::int64_t i = 0; i < k; ++i) array_set(e, self, s + i, get_arg(e, static_cast<int>(i + 2)));
}

struct ArrayMethod {
  const char* name;
  NativeFunction fn;
};

constexpr ArrayMethod kMethods[] = {{"splice", arr_splice}, {"join", arr_join}, {"push", arr_push}};

}  // namespace

bool array_member(Engine* e, Value arr, const char* name, std::size_t len, Value* out) {
  for (const ArrayMethod& m : kMethods) {
    if (std::strlen(m.name) == len && std::memcmp(m.name, name, len) == 0) {
      *out = native_value(e, m.fn);
      return true;
    }
  }
  if (len == 6 && std::memcmp(name, "length", 6) == 0) {
    *out = make_number(static_cast<double>(array_length(e, arr)));
    return true;
  }
  return false;
}

void array_display(Engine* e, Value arr, Sink& out) {
  char* work = display_depth < DISPLAY_DEPTH_LIMIT ? static_cast<char*>(std::malloc(JOIN_ROOM + 2)) : nullptr;
  if (!work) {
    out.puts("<array>");
    return;
  }
  Sink joined(work, JOIN_ROOM + 1);
  join_into(e, arr, ",", 1, joined);
  out.write(work, std::strlen(work));
  std::free(work);
}

}  // namespace corvane

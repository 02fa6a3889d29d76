// Built-in members of arrays (splice, join, push, length) and the joined
// display form that print and string concatenation use for arrays.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#include <string_view>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/members.h"
#include "engine/sink.h"

namespace corvane {

namespace {

constexpr std::size_t JOIN_ROOM = 1200;   // a joined text never exceeds this
constexpr std::size_t JOIN_PIECE = 128;   // each element's display form keeps 127 bytes
// Arrays nested deeper than this display as "<array>", so a deeply nested
// array cannot exhaust the C stack through format_value -> array_display.
constexpr int DISPLAY_DEPTH_LIMIT = 64;

bool this_array(Engine* e, Value* out) { return check_arg(e, -1, "this", TYPE_ARRAY, out); }

// Writes the join of arr with sep into out (at most JOIN_ROOM bytes).
void join_into(Engine* e, Value arr, const char* sep, std::size_t sep_len, Sink& out) {
  std::uint64_t n = array_length(e, arr);
  if (n == 0) return;
  ++e->run.display_depth;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i > 0) {
      if (sep_len + JOIN_PIECE >= JOIN_ROOM - out.length) break;
      out.write(sep, sep_len);
    }
    const Value v = array_get(e, arr, i);
    if (is_string(v)) {
      // A string's display form is its text: no need to format it aside.
      std::size_t n = 0;
      const char* p = get_string(e, &v, &n);
      if (p) out.write(p, n < JOIN_PIECE ? n : JOIN_PIECE - 1);
      continue;
    }
    FixedSink<JOIN_PIECE> piece;
    format_value(e, v, piece);
    out.write(piece.data, piece.length);
  }
  --e->run.display_depth;
}

void arr_join(Engine* e) {
  std::unique_ptr<char[]> work(new (std::nothrow) char[JOIN_ROOM + 2]);
  if (!work) {
    set_error(e, OUT_OF_MEMORY, "Out of memory!");
    return;
  }
  Value self, sep;
  if (this_array(e, &self) && check_arg(e, 0, "separator", TYPE_STRING, &sep)) {
    std::size_t sep_len;
    const char* sep_text = get_string(e, &sep, &sep_len);
    Sink out(work.get(), JOIN_ROOM + 1);
    join_into(e, self, sep_text, sep_len, out);
    set_return(e, make_string(e, std::string_view(work.get())));
  }
}

void arr_push(Engine* e) {
  Value self;
  if (!this_array(e, &self)) return;
  int n = arg_count(e);
  for (int i = 0; i < n; ++i) {
    if (array_append(e, self, get_arg(e, i)) != Stored::yes) return;
  }
  set_return(e, make_number(static_cast<double>(array_length(e, self))));
}

// Steps between two looks at the cancel flag in long element loops.
constexpr std::size_t CANCEL_POLL_STEPS = 4096;

struct Element {
  std::uint64_t index;
  PropertyCell* cell;
  Value name;
};

// The elements of arr numbered start..end-1 that exist, in increasing order.
// Work and memory follow the properties the array has, not its length.
bool elements_between(Engine* e, Value arr, std::uint64_t start, std::uint64_t end, std::vector<Element>* out) {
  ArrayIndex* idx = array_index_of(e, arr);
  if (idx && !idx->beyond) {
    // Room for every element the range can hold, in one allocation rather
    // than one per doubling.
    const std::uint64_t last = end < idx->covered ? end : idx->covered;
    if (last > start) out->reserve(static_cast<std::size_t>(std::min(last - start, idx->present)));
    for (std::uint64_t i = start; i < end && i < idx->covered; ++i)
      if (PropertyCell* p = idx->cells[i]) out->push_back({i, p, p->name});
    return true;
  }
  for (PropertyCell* p = cell_first(object_cell(arr)); p; p = cell_next(p)) {
    std::size_t n = 0;
    const char* s = get_string(e, &p->name, &n);
    std::uint64_t i;
    if (s && (n == 1 || s[0] != '0') && n <= 19 && parse_index(s, n, &i) && i >= start && i < end)
      out->push_back({i, p, p->name});
  }
  std::sort(out->begin(), out->end(), [](const Element& a, const Element& b) { return a.index < b.index; });
  return true;
}

// Moves the elements of arr numbered from s up by delta (down when negative)
// and deletes the first -delta of them when shrinking: each existing element
// gets a new cell at its new number, in the order an element-by-element
// shift would create them, so the property order stays what it always was.
// Holes stay holes. Detached cells leave the list in one pass at the end.
void shift_elements(Engine* e, Value arr, std::vector<Element>& moved, std::uint64_t s, std::int64_t delta) {
  std::size_t steps = 0;
  auto step = [&](Element& el) {
    if (++steps % CANCEL_POLL_STEPS == 0 && cancel_requested(e)) return false;
    Value v = el.cell->value;
    detach_element(e, arr, el.cell, el.index);
    if (delta < 0 && el.index < s - delta) return true;
    return array_set(e, arr, el.index + delta, v) == Stored::yes && !error_code(e);
  };
  if (delta < 0) {
    for (Element& el : moved)
      if (!step(el)) break;
  } else {
    for (auto it = moved.rbegin(); it != moved.rend(); ++it)
      if (!step(*it)) break;
  }
  unlink_detached(e, arr);
  // A for-in standing on a removed cell goes on from it and reads its name.
  for (Element& el : moved)
    if (el.cell->name == VALUE_UNDEFINED) el.cell->name = el.name;
}

void arr_splice(Engine* e) {
  Value removed = make_array(e);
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
  std::vector<Element> tail;
  if (!elements_between(e, self, static_cast<std::uint64_t>(s), static_cast<std::uint64_t>(n), &tail)) return;
  // The list of elements is host memory that the script's array size decides.
  std::size_t charged = tail.capacity() * sizeof(Element);
  if (!memory_charge(e, charged)) return;
  std::size_t steps = 0;
  for (const Element& el : tail) {
    if (el.index >= static_cast<std::uint64_t>(s + d)) break;
    if ((++steps % CANCEL_POLL_STEPS == 0 && cancel_requested(e)) ||
        array_set(e, removed, el.index - s, el.cell->value) != Stored::yes || error_code(e))
      break;
  }
  // The removed part is d elements long even when its last one is a hole.
  if (!error_code(e) && d > 0 && array_length(e, removed) < static_cast<std::uint64_t>(d))
    array_set(e, removed, static_cast<std::uint64_t>(d - 1), VALUE_UNDEFINED);
  std::int64_t delta = k - d;
  if (!error_code(e) && delta != 0) shift_elements(e, self, tail, static_cast<std::uint64_t>(s), delta);
  memory_release(e, charged);
  for (std::int64_t i = 0; i < k && !error_code(e); ++i)
    array_set(e, self, s + i, get_arg(e, static_cast<int>(i + 2)));
  set_return(e, removed);
}

// A method's value; register_array_members made it known as a native.
Value method_value(NativeFunction fn) { return make_foreign(reinterpret_cast<const void*>(fn)); }

}  // namespace

void register_array_members(Engine* e) {
  for (NativeFunction fn : {arr_splice, arr_join, arr_push}) native_value(e, fn);
}

bool array_member(Engine* e, Value arr, const char* name, std::size_t len, Value* out) {
  const std::string_view n(name, len);
  if (len == 4) {
    if (n == "push") *out = method_value(arr_push);
    else if (n == "join") *out = method_value(arr_join);
    else return false;
    return true;
  }
  if (len == 6) {
    if (n == "length") *out = make_number(static_cast<double>(array_length(e, arr)));
    else if (n == "splice") *out = method_value(arr_splice);
    else return false;
    return true;
  }
  return false;
}

bool push_in_place(Engine* e, Value f, std::uint32_t depth) {
  PodStack<Value>& args = e->stacks.args;
  if (value_payload(f) != reinterpret_cast<std::uintptr_t>(arr_push) || args.empty() ||
      value_tag(args.top()) != TAG_ARRAY)
    return false;
  // The receiver stays on the stack, rooted, until the elements are in.
  const Value self = args.top();
  PodStack<Value>& data = e->stacks.data;
  Value result = VALUE_UNDEFINED;
  try {
    // Each element stored at the length makes the length one more.
    std::uint64_t length = array_length(e, self);
    std::uint32_t i = depth;
    while (i < data.size() && array_set(e, self, length, data[i]) == Stored::yes) ++i, ++length;
    if (i == data.size()) result = make_number(static_cast<double>(length));
  } catch (const std::bad_alloc&) {
    set_error(e, OUT_OF_MEMORY, "Out of memory!");
  }
  args.drop();
  data[depth - 1] = result;
  data.truncate(depth);
  return true;
}

void array_display(Engine* e, Value arr, Sink& out) {
  // On the heap: nested arrays display recursively.
  std::unique_ptr<char[]> work(e->run.display_depth < DISPLAY_DEPTH_LIMIT ? new (std::nothrow) char[JOIN_ROOM + 2] : nullptr);
  if (!work) {
    out.puts("<array>");
    return;
  }
  Sink joined(work.get(), JOIN_ROOM + 1);
  join_into(e, arr, ",", 1, joined);
  out.write(work.get(), std::strlen(work.get()));
}

}  // namespace corvane

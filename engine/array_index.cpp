// The element index of arrays: for the dense part of an array, the cell of
// each element by its number, so that element reads and writes and the
// length need no walk of the property list. The list stays the only truth:
// the index is kept in step by every insertion and removal, and an element
// beyond the dense part is counted (beyond) and found by name.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/api.h"
#include "engine/engine.h"

namespace corvane {

namespace {

// The decimal text an array element is stored under ("0", "17", no leading
// zeros), as opposed to other numeric names that only count for the length.
bool canonical_index(const char* p, std::size_t n, std::uint64_t* out) {
  if (n == 0 || n > 19 || (n > 1 && p[0] == '0')) return false;
  return parse_index(p, n, out);
}

[[gnu::always_inline]] inline ArrayIndex* index_of(Engine* e, const ObjectCell* o) {
  if (e->indexes.cache_cell == o) return e->indexes.cache;
  if (!(e->indexes.array_filter & name_index_bit(o))) return nullptr;
  auto it = e->indexes.arrays.find(const_cast<ObjectCell*>(o));
  if (it == e->indexes.arrays.end()) return nullptr;
  e->indexes.cache_cell = it->first;
  e->indexes.cache = it->second.get();
  return e->indexes.cache;
}

constexpr std::uint64_t MIN_INDEXED_PROPERTIES = 8;
// Elements below this number have names of at most five bytes (inline words).
constexpr std::uint64_t SHORT_NAMED_ELEMENTS = 100000;

// How far the dense part may reach for an array with `elements` elements.
std::uint64_t dense_limit(std::uint64_t elements) { return 4 * elements + 64; }

// Makes room for at least `entries` cells; false when the memory (charged to
// the engine) cannot be had.
bool reserve_cells(Engine* e, ArrayIndex* idx, std::uint64_t entries) {
  if (entries <= idx->capacity) return true;
  std::uint64_t capacity = idx->capacity + idx->capacity / 2;
  if (capacity < entries) capacity = entries;
  if (capacity < 16) capacity = 16;
  if (capacity > (std::uint64_t{1} << 40)) return false;
  std::size_t grow = static_cast<std::size_t>((capacity - idx->capacity) * sizeof(PropertyCell*));
  if (!memory_try_charge(e, grow)) return false;
  auto* cells = static_cast<PropertyCell**>(std::realloc(idx->cells, capacity * sizeof(PropertyCell*)));
  if (!cells) {
    memory_release(e, grow);
    return false;
  }
  idx->cells = cells;
  idx->capacity = capacity;
  return true;
}

// Whether the list is too short to be worth an index: counted without
// reading a single name, as small arrays ask on every element access.
bool too_few_to_index(const ObjectCell* o) {
  std::uint64_t count = 0;
  for (PropertyCell* p = cell_first(o); p; p = cell_next(p))
    if (++count >= MIN_INDEXED_PROPERTIES) return false;
  return true;
}

// Builds the element index of an array once it has a few properties.
// Elements within the dense limit go into the vector; the rest are beyond.
[[gnu::noinline]] ArrayIndex* build_index(Engine* e, ObjectCell* o) {
  if (too_few_to_index(o)) return nullptr;
  std::uint64_t count = 0, canonical_max = 0, canonical = 0, other = 0;
  for (PropertyCell* p = cell_first(o); p; p = cell_next(p)) {
    ++count;
    std::size_t n = 0;
    const char* s = get_string(e, &p->name, &n);
    std::uint64_t i;
    if (canonical_index(s, n, &i)) {
      ++canonical;
      if (i + 1 > canonical_max) canonical_max = i + 1;
    } else if (parse_index(s, n, &i)) {
      std::uint64_t len = i == UINT64_MAX ? i : i + 1;
      if (len > other) other = len;
    }
  }
  if (count < MIN_INDEXED_PROPERTIES) return nullptr;
  auto owned = std::make_unique<ArrayIndex>();
  ArrayIndex* idx = owned.get();
  std::uint64_t covered = canonical_max < dense_limit(canonical) ? canonical_max : dense_limit(canonical);
  if (!reserve_cells(e, idx, covered)) return nullptr;
  idx->canonical_length = canonical_max;
  idx->other_length = other;
  idx->covered = covered;
  std::memset(idx->cells, 0, covered * sizeof(PropertyCell*));
  for (PropertyCell* p = cell_first(o); p; p = cell_next(p)) {
    std::size_t n = 0;
    const char* s = get_string(e, &p->name, &n);
    std::uint64_t i;
    if (!canonical_index(s, n, &i)) continue;
    if (i < covered) {
      idx->cells[i] = p;
      ++idx->present;
    } else {
      ++idx->beyond;
    }
  }
  e->indexes.arrays[o] = std::move(owned);
  e->indexes.array_filter |= name_index_bit(o);
  return idx;
}

// The element index of an array, built when it has a few properties and
// none yet. Inline: every element access asks, and mostly finds it cached.
inline ArrayIndex* ensure_index(Engine* e, ObjectCell* o) {
  if (ArrayIndex* idx = index_of(e, o)) return idx;
  return build_index(e, o);
}

// Widens the dense part to cover element i, taking in the elements beyond
// it that now fall inside; false when i is too far for the elements that
// exist or the memory cannot be had. `fresh` is the cell being inserted: it
// is already in the list but was never counted beyond, so the walk must not
// take it for one of those (that would hide a real one still beyond).
inline bool cover(Engine* e, ObjectCell* o, ArrayIndex* idx, std::uint64_t i, const PropertyCell* fresh) {
  if (i >= 2 * idx->covered + 64 || i >= dense_limit(idx->present + idx->beyond + 1)) return false;
  if (i == idx->covered && i < idx->capacity && !idx->beyond) {
    // An append with room: nothing beyond to take in.
    idx->cells[i] = nullptr;
    idx->covered = i + 1;
    return true;
  }
  if (!reserve_cells(e, idx, i + 1)) return false;
  std::uint64_t from = idx->covered;
  std::memset(idx->cells + from, 0, (i + 1 - from) * sizeof(PropertyCell*));
  idx->covered = i + 1;
  for (std::uint64_t k = from; k <= i && idx->beyond; ++k) {
    char text[24];
    std::size_t n = index_text(k, text);
    PropertyCell* p = find_in_list(e, o, text, n);
    if (p && p != fresh) {
      idx->cells[k] = p;
      ++idx->present;
      --idx->beyond;
    }
  }
  return true;
}


// A new cell at the head of the list (null when memory cannot be had).
PropertyCell* link_new_cell(Engine* e, ObjectCell* o, Value name, Value v) {
  PropertyCell* cell = alloc_property_cell(e);
  if (!cell) return nullptr;
  cell->name = name;
  cell->value = v;
  link_property(e, o, cell);
  return cell;
}

// The name of an element below SHORT_NAMED_ELEMENTS, an inline string word
// whose digits are written straight into it (no text to copy).
Value short_element_name(std::uint64_t index) {
  std::uint64_t digits = 0;
  std::uint32_t n = 0;
  do {
    digits = (digits << 8) | ('0' + index % 10);
    index /= 10;
    ++n;
  } while (index);
  // Up to four bytes follow a length byte; five fill the word.
  if (n <= 4) return (digits << 8) | n | (std::uint64_t{TAG_STR_SHORT} << 48);
  return digits | (std::uint64_t{TAG_STR_FIVE} << 48);
}

// Links a new element at the head of the list where the index already
// knows its slot is free: its name is written from the number, never
// parsed back into one.
Stored insert_element(Engine* e, ObjectCell* o, ArrayIndex* idx, std::uint64_t index, Value v) {
  Value name;
  if (index < SHORT_NAMED_ELEMENTS) {
    name = short_element_name(index);
  } else {
    char text[24];
    std::size_t n = index_text(index, text);
    name = make_owned_string(e, text, n);
    if (value_tag(name) != TAG_STR_OWNED) return Stored::failed;
  }
  PropertyCell* cell = link_new_cell(e, o, name, v);
  if (!cell) return Stored::failed;
  idx->cells[index] = cell;
  ++idx->present;
  if (index + 1 > idx->canonical_length) idx->canonical_length = index + 1;
  return Stored::yes;
}

// The largest canonical element number + 1, by a walk of the list.
std::uint64_t canonical_length_of(Engine* e, ObjectCell* o) {
  std::uint64_t length = 0;
  for (PropertyCell* p = cell_first(o); p; p = cell_next(p)) {
    std::size_t n = 0;
    const char* s = get_string(e, &p->name, &n);
    std::uint64_t i;
    if (canonical_index(s, n, &i) && i + 1 > length) length = i + 1;
  }
  return length;
}


}  // namespace

std::size_t index_text(std::uint64_t index, char* text) {
  return static_cast<std::size_t>(std::to_chars(text, text + 20, index).ptr - text);
}

bool parse_index(const char* p, std::size_t n, std::uint64_t* out) {
  if (!p || n == 0) return false;
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
    unsigned d = static_cast<unsigned>(p[i] - '0');
    v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
  }
  *out = v;
  return true;
}

void drop_array_index(Engine* e, ObjectCell* cell) {
  if (e->indexes.cache_cell == cell) {
    e->indexes.cache_cell = nullptr;
    e->indexes.cache = nullptr;
  }
  auto it = e->indexes.arrays.find(cell);
  if (it == e->indexes.arrays.end()) return;
  memory_release(e, static_cast<std::size_t>(it->second->capacity * sizeof(PropertyCell*)));
  e->indexes.arrays.erase(it);
}

// Keeps the index in step with a property inserted at the head.
void array_index_insert(Engine* e, ObjectCell* o, const char* name, std::size_t length, PropertyCell* cell) {
  ArrayIndex* idx = index_of(e, o);
  if (!idx) return;
  std::uint64_t i;
  if (canonical_index(name, length, &i)) {
    if (i < idx->covered || cover(e, o, idx, i, cell)) {
      idx->cells[i] = cell;
      ++idx->present;
    } else {
      ++idx->beyond;
    }
    if (i + 1 > idx->canonical_length) idx->canonical_length = i + 1;
  } else if (parse_index(name, length, &i)) {
    std::uint64_t len = i == UINT64_MAX ? i : i + 1;
    if (len > idx->other_length) idx->other_length = len;
  }
}

// Keeps the index in step with a property that left the list.
void array_index_remove(Engine* e, ObjectCell* o, const char* name, std::size_t length) {
  if (!index_of(e, o)) return;
  std::uint64_t i;
  if (canonical_index(name, length, &i)) {
    array_index_remove_element(e, o, i);
  } else if (parse_index(name, length, &i)) {
    drop_array_index(e, o);  // rare: rebuilt on demand
  }
}

void array_index_remove_element(Engine* e, ObjectCell* o, std::uint64_t i) {
  ArrayIndex* idx = index_of(e, o);
  if (!idx) return;
  if (i < idx->covered) {
    if (idx->cells[i]) --idx->present;
    idx->cells[i] = nullptr;
  } else if (idx->beyond) {
    --idx->beyond;
  }
  if (i + 1 == idx->canonical_length) {
    if (idx->beyond) {
      idx->canonical_length = canonical_length_of(e, o);
    } else {
      std::uint64_t n = i < idx->covered ? i : idx->covered;
      while (n > 0 && !idx->cells[n - 1]) --n;
      idx->canonical_length = n;
    }
  }
}

PropertyCell* find_element(Engine* e, ObjectCell* o, const char* name, std::size_t length, bool* answered) {
  *answered = false;
  std::uint64_t i;
  if (!canonical_index(name, length, &i)) return nullptr;
  ArrayIndex* idx = ensure_index(e, o);
  if (!idx) return nullptr;
  if (i < idx->covered) {
    *answered = true;
    return idx->cells[i];
  }
  *answered = idx->beyond == 0;
  return nullptr;
}

ArrayIndex* array_index_of(Engine* e, Value arr) {
  return value_tag(arr) == TAG_ARRAY ? ensure_index(e, object_cell(arr)) : nullptr;
}

// ---- element operations ----------------------------------------------------------

std::uint64_t array_length(Engine* e, Value arr) {
  if (value_tag(arr) != TAG_OBJECT && value_tag(arr) != TAG_ARRAY) return 0;
  ObjectCell* o = object_cell(arr);
  if (value_tag(arr) == TAG_ARRAY) {
    if (ArrayIndex* idx = ensure_index(e, o)) return idx->length();
  }
  std::uint64_t length = 0;
  for (PropertyCell* p = cell_first(o); p; p = cell_next(p)) {
    std::size_t n = 0;
    const char* s = get_string(e, &p->name, &n);
    std::uint64_t i;
    if (parse_index(s, n, &i)) {
      std::uint64_t len = i == UINT64_MAX ? i : i + 1;
      if (len > length) length = len;
    }
  }
  return length;
}


PropertyCell* find_element_at(Engine* e, Value arr, std::uint64_t index) {
  ObjectCell* o = object_cell(arr);
  if (ArrayIndex* idx = ensure_index(e, o)) {
    if (index < idx->covered) return idx->cells[index];
    if (!idx->beyond) return nullptr;
  }
  // A name of up to five bytes compares as one word.
  if (index < SHORT_NAMED_ELEMENTS) return find_word_cell(e, o, short_element_name(index));
  char text[24];
  std::size_t n = index_text(index, text);
  return find_in_list(e, o, text, n);
}

Value array_get(Engine* e, Value arr, std::uint64_t index) {
  PropertyCell* p = nullptr;
  if (value_tag(arr) == TAG_ARRAY) {
    p = find_element_at(e, arr, index);
  } else {
    char text[24];
    std::size_t n = index_text(index, text);
    p = find_property(e, arr, text, n);
  }
  return p ? p->value : VALUE_UNDEFINED;
}

Stored array_set(Engine* e, Value arr, std::uint64_t index, Value v) {
  if (value_tag(arr) == TAG_ARRAY) {
    ObjectCell* o = object_cell(arr);
    ArrayIndex* idx = ensure_index(e, o);
    if (idx && (index < idx->covered || cover(e, o, idx, index, nullptr))) {
      if (PropertyCell* p = idx->cells[index]) {
        p->value = v;
        return Stored::yes;
      }
      return insert_element(e, o, idx, index, v);
    }
    if (!idx && index < SHORT_NAMED_ELEMENTS) {
      // A small array: its element names are words, found by one compare each.
      const Value word = short_element_name(index);
      if (PropertyCell* p = find_word_cell(e, o, word)) {
        p->value = v;
        return Stored::yes;
      }
      return link_new_cell(e, o, word, v) ? Stored::yes : Stored::failed;
    }
  }
  char text[24];
  std::size_t n = index_text(index, text);
  return set_property(e, arr, {text, n}, v);
}

Stored array_append(Engine* e, Value arr, Value v) { return array_set(e, arr, array_length(e, arr), v); }

}  // namespace corvane

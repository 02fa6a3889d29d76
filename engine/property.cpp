// Property lists: lookup, insertion at the head, deletion, the "__p"
// prototype chain, for-in stepping, and arrays with their length rule.
#include <cstdio>
#include <cstring>

#include "engine/api.h"
#include "engine/engine.h"

namespace corvane {

namespace {

bool object_like(Value v) { return value_tag(v) == TAG_OBJECT || value_tag(v) == TAG_ARRAY; }

// The decimal text an array element is stored under ("0", "17", no leading
// zeros), as opposed to other numeric names that only count for the length.
bool canonical_index(const char* p, std::size_t n, std::uint64_t* out) {
  if (n == 0 || n > 19 || (n > 1 && p[0] == '0')) return false;
  return parse_index(p, n, out);
}

PropertyCell* walk_find(Engine* e, ObjectCell* o, const char* name, std::size_t length) {
  if (length <= 5) return find_word_cell(e, o, inline_string(name, length));
  int steps = NAME_INDEX_WALK;
  for (PropertyCell* p = cell_first(o); p; p = cell_next(p)) {
    if (--steps == 0) return indexed_find(e, o, name, length);
    std::uint16_t tag = value_tag(p->name);
    if (tag == TAG_STR_SHORT || tag == TAG_STR_FIVE) continue;
    std::size_t n = 0;
    const char* s = get_string(e, &p->name, &n);
    if (n == length && s && std::memcmp(s, name, length) == 0) return p;
  }
  return nullptr;
}

ArrayIndex* index_of(Engine* e, const ObjectCell* o) {
  if (e->index_cache_cell == o) return e->index_cache;
  if (e->array_index.empty()) return nullptr;
  auto it = e->array_index.find(const_cast<ObjectCell*>(o));
  if (it == e->array_index.end()) return nullptr;
  e->index_cache_cell = it->first;
  e->index_cache = it->second;
  return it->second;
}

// Builds the element index of an array once it is big enough to matter and
// dense enough to fit a vector; null otherwise (callers walk the list).
ArrayIndex* ensure_index(Engine* e, ObjectCell* o) {
  if (ArrayIndex* idx = index_of(e, o)) return idx;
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
  if (count < 8 || canonical_max > 4 * canonical + 64) return nullptr;
  ArrayIndex* idx = new ArrayIndex;
  idx->canonical_length = canonical_max;
  idx->other_length = other;
  idx->cells.assign(canonical_max, nullptr);
  for (PropertyCell* p = cell_first(o); p; p = cell_next(p)) {
    std::size_t n = 0;
    const char* s = get_string(e, &p->name, &n);
    std::uint64_t i;
    if (canonical_index(s, n, &i)) idx->cells[i] = p;
  }
  e->array_index[o] = idx;
  return idx;
}

// Keeps the index in step with a property inserted at the head.
void index_insert(Engine* e, ObjectCell* o, const char* name, std::size_t length, PropertyCell* cell) {
  ArrayIndex* idx = index_of(e, o);
  if (!idx) return;
  std::uint64_t i;
  if (canonical_index(name, length, &i)) {
    if (i >= idx->cells.size()) {
      if (i > 2 * idx->cells.size() + 64) {
        drop_array_index(e, o);
        return;
      }
      idx->cells.resize(i + 1, nullptr);
    }
    idx->cells[i] = cell;
    if (i + 1 > idx->canonical_length) idx->canonical_length = i + 1;
  } else if (parse_index(name, length, &i)) {
    std::uint64_t len = i == UINT64_MAX ? i : i + 1;
    if (len > idx->other_length) idx->other_length = len;
  }
}

void index_remove(Engine* e, ObjectCell* o, const char* name, std::size_t length) {
  ArrayIndex* idx = index_of(e, o);
  if (!idx) return;
  std::uint64_t i;
  if (canonical_index(name, length, &i)) {
    if (i < idx->cells.size()) idx->cells[i] = nullptr;
    if (i + 1 == idx->canonical_length) {
      std::uint64_t n = i;
      while (n > 0 && !idx->cells[n - 1]) --n;
      idx->canonical_length = n;
    }
  } else if (parse_index(name, length, &i)) {
    drop_array_index(e, o);  // rare: rebuilt on demand
  }
}

// Links a new property at the head of the list. The name must be a string.
int insert_property(Engine* e, Value object, Value name, const char* text, std::size_t length, Value v) {
  PropertyCell* cell = alloc_property_cell(e);
  if (!cell) return OUT_OF_MEMORY;
  ObjectCell* o = object_cell(object);
  cell->name = name;
  cell->value = v;
  link_property(e, o, cell);
  if (value_tag(object) == TAG_ARRAY) index_insert(e, o, text, length, cell);
  return 0;
}

// Name bytes of short strings are stored inline so that they compare as one word.
Value normalize_name(Engine* e, Value name) {
  std::uint16_t tag = value_tag(name);
  if (tag == TAG_STR_SHORT || tag == TAG_STR_FIVE) return name;
  std::size_t n = 0;
  const char* s = get_string(e, &name, &n);
  if (n <= 5) return inline_string(s, n);
  return name;
}

}  // namespace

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
  if (e->index_cache_cell == cell) {
    e->index_cache_cell = nullptr;
    e->index_cache = nullptr;
  }
  auto it = e->array_index.find(cell);
  if (it == e->array_index.end()) return;
  delete it->second;
  e->array_index.erase(it);
}

// ---- lookup -----------------------------------------------------------------

PropertyCell* find_property(Engine* e, Value object, const char* name, std::size_t length) {
  if (!object_like(object)) return nullptr;
  ObjectCell* o = object_cell(object);
  if (value_tag(object) == TAG_ARRAY) {
    std::uint64_t i;
    if (canonical_index(name, length, &i)) {
      if (ArrayIndex* idx = ensure_index(e, o)) return i < idx->cells.size() ? idx->cells[i] : nullptr;
    }
  }
  return walk_find(e, o, name, length);
}

PropertyCell* find_property_by_key(Engine* e, Value object, Value key) {
  if (!object_like(object)) return nullptr;
  KeyText k;
  if (!to_key_string(e, &key, &k)) return nullptr;
  return find_property(e, object, k.data, k.length);
}

Value get_property(Engine* e, Value object, const char* name, long length) {
  std::size_t n = length < 0 ? std::strlen(name) : static_cast<std::size_t>(length);
  PropertyCell* p = find_property(e, object, name, n);
  return p ? p->value : VALUE_UNDEFINED;
}

Value get_property_value(Engine* e, Value object, Value key) {
  PropertyCell* p = find_property_by_key(e, object, key);
  return p ? p->value : VALUE_UNDEFINED;
}

Value get_with_prototype(Engine* e, Value object, Value key) {
  KeyText k;
  if (!to_key_string(e, &key, &k)) return VALUE_UNDEFINED;
  // A cycle of "__p" links is detected (Brent's method) instead of followed forever.
  Value tortoise = object;
  std::uint64_t power = 1, steps = 0;
  while (object_like(object)) {
    if (PropertyCell* p = find_property(e, object, k.data, k.length)) return p->value;
    PropertyCell* proto = walk_find(e, object_cell(object), "__p", 3);
    if (!proto) break;
    object = proto->value;
    if (object == tortoise) break;
    if (++steps == power) {
      tortoise = object;
      power *= 2;
      steps = 0;
    }
  }
  return VALUE_UNDEFINED;
}

// ---- modification -------------------------------------------------------------

int set_property(Engine* e, Value object, const char* name, long length, Value v) {
  std::size_t n = length < 0 ? std::strlen(name) : static_cast<std::size_t>(length);
  if (PropertyCell* p = find_property(e, object, name, n)) {
    p->value = v;
    return 0;
  }
  if (!object_like(object)) return 2;
  Value str = make_owned_string(e, name, n);
  if (n > 5 && value_tag(str) != TAG_STR_OWNED) return OUT_OF_MEMORY;
  std::size_t len = 0;
  const char* text = get_string(e, &str, &len);
  return insert_property(e, object, str, text, len, v);
}

int set_property_named(Engine* e, Value object, Value name, Value v) {
  name = normalize_name(e, name);
  std::size_t n = 0;
  const char* text = get_string(e, &name, &n);
  if (PropertyCell* p = find_property(e, object, text, n)) {
    p->value = v;
    return 0;
  }
  if (!object_like(object)) return 2;
  if (value_tag(name) == TAG_STR_FOREIGN) {
    // A name outlives the call; host memory behind a foreign string need not.
    name = make_owned_string(e, text, n);
    if (value_tag(name) != TAG_STR_OWNED) return OUT_OF_MEMORY;
    text = get_string(e, &name, &n);
  }
  return insert_property(e, object, name, text, n, v);
}

int set_property_value(Engine* e, Value object, Value key, Value v) {
  if (is_string(key)) return set_property_named(e, object, key, v);
  KeyText k;
  if (!to_key_string(e, &key, &k)) return TYPE_ERROR;
  return set_property(e, object, k.data, static_cast<long>(k.length), v);
}

int delete_property(Engine* e, Value object, const char* name, long length) {
  if (!object_like(object)) return -1;
  std::size_t n = length < 0 ? std::strlen(name) : static_cast<std::size_t>(length);
  ObjectCell* o = object_cell(object);
  PropertyCell* target = find_property(e, object, name, n);
  if (!target) return -1;
  PropertyCell* prev = nullptr;
  for (PropertyCell* p = cell_first(o); p; prev = p, p = cell_next(p)) {
    if (p != target) continue;
    // The cell keeps its next link, so a for-in standing on it goes on.
    if (prev)
      prev->next = (prev->next & CELL_BITS) | (p->next & ~CELL_BITS);
    else
      o->first = (o->first & CELL_BITS) | (p->next & ~CELL_BITS);
    if (e->name_index_filter & name_index_bit(o)) name_index_remove(e, o, p);
    if (value_tag(object) == TAG_ARRAY) index_remove(e, o, name, n);
    return 0;
  }
  return -1;
}

// ---- for-in ----------------------------------------------------------------------

Value next_property(Engine* e, Value object, Value* iter) {
  PropertyCell* next;
  ObjectCell* holder = nullptr;
  if (value_tag(*iter) == TAG_OBJECT) {
    holder = object_cell(*iter);
    PropertyCell* current = cell_first(holder);
    next = current ? cell_next(current) : nullptr;
  } else {
    next = object_like(object) ? cell_first(object_cell(object)) : nullptr;
  }
  if (!next) {
    *iter = VALUE_UNDEFINED;
    return VALUE_UNDEFINED;
  }
  if (!holder) {
    // The iterator is a hidden object whose list starts at the current
    // cell: marking it keeps that cell and the rest of the walk alive.
    holder = alloc_object_cell(e);
    if (!holder) {
      *iter = VALUE_UNDEFINED;
      return VALUE_UNDEFINED;
    }
    *iter = make_tagged(TAG_OBJECT, reinterpret_cast<std::uintptr_t>(holder));
  }
  holder->first = reinterpret_cast<std::uintptr_t>(next);
  return next->name;
}

// ---- arrays ------------------------------------------------------------------------

std::uint64_t array_length(Engine* e, Value arr) {
  if (!object_like(arr)) return 0;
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

namespace {

// The decimal name of an element; returns its length.
int index_name(std::uint64_t index, char* text) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index);
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  return n;
}

}  // namespace

Value array_get(Engine* e, Value arr, std::uint64_t index) {
  if (value_tag(arr) == TAG_ARRAY) {
    if (ArrayIndex* idx = index_of(e, object_cell(arr))) {
      PropertyCell* p = index < idx->cells.size() ? idx->cells[index] : nullptr;
      return p ? p->value : VALUE_UNDEFINED;
    }
  }
  char text[24];
  int n = index_name(index, text);
  PropertyCell* p = find_property(e, arr, text, static_cast<std::size_t>(n));
  return p ? p->value : VALUE_UNDEFINED;
}

int array_set(Engine* e, Value arr, std::uint64_t index, Value v) {
  if (value_tag(arr) == TAG_ARRAY) {
    if (ArrayIndex* idx = index_of(e, object_cell(arr))) {
      if (index < idx->cells.size() && idx->cells[index]) {
        idx->cells[index]->value = v;
        return 0;
      }
    }
  }
  char text[24];
  int n = index_name(index, text);
  return set_property(e, arr, text, n, v);
}

int array_append(Engine* e, Value arr, Value v) { return array_set(e, arr, array_length(e, arr), v); }

}  // namespace corvane

// The name index of objects with many properties: an open-addressing table
// (linear probing, power-of-two capacity, at most three quarters full) of
// the cells of one object's property list, keyed by a hash of the name text.
//
// Invariants: every cell of the list whose name is a string is in the table
// exactly once, and nothing else is; a lookup answers exactly what a walk of
// the list would (names of up to five bytes match only the inline word form,
// longer names only the other forms). The table's memory is charged to the
// engine; when the charge fails there is no index and lookups walk.
#include <cstdlib>
#include <cstring>

#include "engine/api.h"
#include "engine/engine.h"

namespace corvane {

namespace {

PropertyCell* const NAME_INDEX_GONE = reinterpret_cast<PropertyCell*>(alignof(PropertyCell));
constexpr std::uint32_t MIN_CAPACITY = 64;

std::uint32_t text_hash(const char* p, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<std::uint8_t>(p[i])) * 16777619u;
  return h ^ (h >> 15);
}

bool inline_form(Value name) {
  std::uint16_t t = value_tag(name);
  return t == TAG_STR_SHORT || t == TAG_STR_FIVE;
}

std::uint32_t cell_hash(Engine* e, PropertyCell* cell) {
  std::size_t n = 0;
  const char* s = get_string(e, &cell->name, &n);
  return text_hash(s ? s : "", n);
}

// Whether the cell answers a lookup of name[0..length) as a walk would.
bool cell_matches(Engine* e, PropertyCell* cell, const char* name, std::size_t length) {
  if (length <= 5) return cell->name == inline_string(name, length);
  if (inline_form(cell->name)) return false;
  std::size_t n = 0;
  const char* s = get_string(e, &cell->name, &n);
  return n == length && s && std::memcmp(s, name, length) == 0;
}

NameIndex* index_of(Engine* e, ObjectCell* o) {
  if (o == e->indexes.name_cache_cell) return e->indexes.name_cache;
  if (!(e->indexes.name_filter & name_index_bit(o))) return nullptr;
  auto it = e->indexes.names.find(o);
  if (it == e->indexes.names.end()) return nullptr;
  e->indexes.name_cache_cell = o;
  e->indexes.name_cache = it->second;
  return it->second;
}

void forget_cached_index(Engine* e) {
  e->indexes.name_cache_cell = nullptr;
  e->indexes.name_cache = nullptr;
}

void free_index(Engine* e, NameIndex* idx) {
  memory_release(e, std::size_t{idx->capacity} * sizeof(PropertyCell*));
  std::free(idx->table);
  delete idx;
}

// Puts a cell into a table known to have room and not to hold it.
void place(Engine* e, NameIndex* idx, PropertyCell* cell) {
  std::uint32_t mask = idx->capacity - 1;
  for (std::uint32_t i = cell_hash(e, cell) & mask;; i = (i + 1) & mask) {
    if (!idx->table[i] || idx->table[i] == NAME_INDEX_GONE) {
      if (idx->table[i] == NAME_INDEX_GONE) --idx->gone;
      idx->table[i] = cell;
      ++idx->used;
      return;
    }
  }
}

// Rebuilds the table for at least `entries` live cells; false when the
// memory cannot be had (the old table is then left as it was).
bool rehash(Engine* e, NameIndex* idx, std::uint32_t entries) {
  std::uint32_t capacity = MIN_CAPACITY;
  while (capacity / 2 < entries) {
    if (capacity > (1u << 30)) return false;
    capacity *= 2;
  }
  std::size_t bytes = std::size_t{capacity} * sizeof(PropertyCell*);
  if (!memory_try_charge(e, bytes)) return false;
  auto** table = static_cast<PropertyCell**>(std::calloc(capacity, sizeof(PropertyCell*)));
  if (!table) {
    memory_release(e, bytes);
    return false;
  }
  PropertyCell** old = idx->table;
  std::uint32_t old_capacity = idx->capacity;
  idx->table = table;
  idx->capacity = capacity;
  idx->used = 0;
  idx->gone = 0;
  for (std::uint32_t i = 0; i < old_capacity; ++i)
    if (old[i] && old[i] != NAME_INDEX_GONE) place(e, idx, old[i]);
  memory_release(e, std::size_t{old_capacity} * sizeof(PropertyCell*));
  std::free(old);
  return true;
}

// The index of a long list, built from the list when there is none yet.
NameIndex* ensure_index(Engine* e, ObjectCell* o) {
  if (NameIndex* idx = index_of(e, o)) return idx;
  std::uint32_t count = 0;
  for (PropertyCell* p = cell_first(o); p; p = cell_next(p)) ++count;
  auto* idx = new NameIndex;
  if (!rehash(e, idx, count)) {
    delete idx;
    return nullptr;
  }
  // Walked from the head, so of two cells with one name the first found
  // by a walk is the one kept.
  for (PropertyCell* p = cell_first(o); p; p = cell_next(p)) {
    std::size_t n = 0;
    const char* s = get_string(e, &p->name, &n);
    if (!s) continue;
    std::uint32_t mask = idx->capacity - 1;
    bool seen = false;
    for (std::uint32_t i = cell_hash(e, p) & mask; idx->table[i]; i = (i + 1) & mask)
      if (idx->table[i] != NAME_INDEX_GONE && cell_matches(e, idx->table[i], s, n)) seen = true;
    if (!seen) place(e, idx, p);
  }
  e->indexes.names[o] = idx;
  e->indexes.name_filter |= name_index_bit(o);
  return idx;
}

PropertyCell* lookup(Engine* e, NameIndex* idx, const char* name, std::size_t length) {
  std::uint32_t mask = idx->capacity - 1;
  for (std::uint32_t i = text_hash(name, length) & mask; idx->table[i]; i = (i + 1) & mask) {
    PropertyCell* cell = idx->table[i];
    if (cell != NAME_INDEX_GONE && cell_matches(e, cell, name, length)) return cell;
  }
  return nullptr;
}

PropertyCell* walk(Engine* e, ObjectCell* o, const char* name, std::size_t length) {
  for (PropertyCell* p = cell_first(o); p; p = cell_next(p))
    if (cell_matches(e, p, name, length)) return p;
  return nullptr;
}

}  // namespace

PropertyCell* indexed_find(Engine* e, ObjectCell* o, const char* name, std::size_t length) {
  if (NameIndex* idx = ensure_index(e, o)) return lookup(e, idx, name, length);
  return walk(e, o, name, length);
}

NameIndex* existing_name_index(Engine* e, ObjectCell* o) { return index_of(e, o); }

PropertyCell* find_word_beyond(Engine* e, ObjectCell* o, PropertyCell* p, Value word) {
  if (index_of(e, o)) return indexed_find_word(e, o, word);
  for (int steps = NAME_INDEX_WALK - NAME_INDEX_QUICK; p; p = cell_next(p)) {
    if (p->name == word) return p;
    if (--steps == 0) return indexed_find_word(e, o, word);
  }
  return nullptr;
}

PropertyCell* indexed_find_word(Engine* e, ObjectCell* o, Value word) {
  std::size_t n = 0;
  const char* s = get_string(e, &word, &n);
  return indexed_find(e, o, s ? s : "", n);
}

void name_index_add(Engine* e, ObjectCell* o, PropertyCell* cell) {
  NameIndex* idx = index_of(e, o);
  if (!idx) return;
  std::size_t n = 0;
  const char* s = get_string(e, &cell->name, &n);
  if (!s) return;
  if ((idx->used + idx->gone + 1) * 4 > idx->capacity * 3 && !rehash(e, idx, idx->used + 1)) {
    drop_name_index(e, o);
    return;
  }
  // A new cell goes to the head of the list, so it hides an older namesake.
  std::uint32_t mask = idx->capacity - 1;
  for (std::uint32_t i = cell_hash(e, cell) & mask; idx->table[i]; i = (i + 1) & mask) {
    if (idx->table[i] != NAME_INDEX_GONE && cell_matches(e, idx->table[i], s, n)) {
      idx->table[i] = cell;
      return;
    }
  }
  place(e, idx, cell);
}

void name_index_remove(Engine* e, ObjectCell* o, PropertyCell* cell) {
  NameIndex* idx = index_of(e, o);
  if (!idx) return;
  std::uint32_t mask = idx->capacity - 1;
  for (std::uint32_t i = cell_hash(e, cell) & mask; idx->table[i]; i = (i + 1) & mask) {
    if (idx->table[i] == cell) {
      idx->table[i] = NAME_INDEX_GONE;
      --idx->used;
      ++idx->gone;
      break;
    }
  }
}

void drop_name_index(Engine* e, ObjectCell* o) {
  auto it = e->indexes.names.find(o);
  if (it == e->indexes.names.end()) return;
  free_index(e, it->second);
  e->indexes.names.erase(it);
  forget_cached_index(e);
  e->indexes.name_filter = 0;
  for (auto& entry : e->indexes.names) e->indexes.name_filter |= name_index_bit(entry.first);
}

void drop_all_name_indexes(Engine* e) {
  for (auto& entry : e->indexes.names) free_index(e, entry.second);
  e->indexes.names.clear();
  forget_cached_index(e);
  e->indexes.name_filter = 0;
}

}  // namespace corvane

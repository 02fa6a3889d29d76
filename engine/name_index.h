// The name index of objects with many properties, and the property-list
// links that keep it in step.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/cells.h"
#include "engine/value.h"

namespace corvane {

struct Engine;

// Finds properties by name on objects with many of them. The property list
// stays the only order (for-in, JSON and display walk it); the index is an
// open-addressing table of the list's cells, keyed by a hash of the name's
// text (pool offsets move, text does not). It is built when a lookup walks
// past NAME_INDEX_WALK cells and is kept in step by insertion and deletion.
struct NameIndex {
  PropertyCell** table = nullptr;  // null: empty; NAME_INDEX_GONE: deleted
  std::uint32_t capacity = 0;      // a power of two
  std::uint32_t used = 0;          // live entries
  std::uint32_t gone = 0;          // deleted entries still in the table
};
constexpr int NAME_INDEX_WALK = 24;
inline std::uint64_t name_index_bit(const void* object_cell) {
  return std::uint64_t{1} << ((reinterpret_cast<std::uintptr_t>(object_cell) >> 3) & 63);
}

// The lookups of long lists: through the name index, which is built on the
// first call (a full walk when its memory cannot be had).
PropertyCell* indexed_find(Engine* e, ObjectCell* o, const char* name, std::size_t length);
PropertyCell* indexed_find_word(Engine* e, ObjectCell* o, Value word);
void name_index_remove(Engine* e, ObjectCell* o, PropertyCell* cell);
void name_index_add(Engine* e, ObjectCell* o, PropertyCell* cell);
// Forgets the name index of a cell the collector frees (or of every cell).
void drop_name_index(Engine* e, ObjectCell* cell);
void drop_all_name_indexes(Engine* e);
// The index of an object if it has one already; never builds one.
NameIndex* existing_name_index(Engine* e, ObjectCell* o);
// find_word_cell past its first NAME_INDEX_QUICK cells, from cell p on.
PropertyCell* find_word_beyond(Engine* e, ObjectCell* o, PropertyCell* p, Value word);

// Cells a lookup by word compares before it asks whether the object has an
// index: scopes and most objects are shorter, and the question costs more
// than a few compares.
constexpr int NAME_INDEX_QUICK = 6;

// The own property named by an inline string word (names of up to five
// bytes): a plain walk for short lists, the index for long ones.
inline PropertyCell* find_word_cell(Engine* e, ObjectCell* o, Value word) {
  PropertyCell* p = cell_first(o);
  for (int i = 0; i < NAME_INDEX_QUICK; ++i, p = cell_next(p)) {
    if (!p) return nullptr;
    if (p->name == word) return p;
  }
  return p ? find_word_beyond(e, o, p, word) : nullptr;
}

}  // namespace corvane

// Object and property cells and the arenas they live in. An object is a
// singly linked list of property cells, newest first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/value.h"

namespace corvane {

struct Engine;

// Bit 0 of the first word of a cell is the collector's mark; bit 1 marks cells
// that were on the free list when a sweep began.
constexpr std::uintptr_t CELL_MARK = 1;
constexpr std::uintptr_t CELL_WAS_FREE = 2;
constexpr std::uintptr_t CELL_BITS = 3;

struct PropertyCell {
  std::uintptr_t next;  // PropertyCell* | bits
  Value name;           // always a string
  Value value;
};

struct ObjectCell {
  std::uintptr_t first;  // PropertyCell* | bits
};

inline PropertyCell* cell_next(const PropertyCell* p) {
  return reinterpret_cast<PropertyCell*>(p->next & ~CELL_BITS);
}
inline PropertyCell* cell_first(const ObjectCell* o) {
  return reinterpret_cast<PropertyCell*>(o->first & ~CELL_BITS);
}

struct ArenaChunk {
  ArenaChunk* next;
  std::uint8_t* cells;
  std::uint32_t count;
};

struct Arena {
  ArenaChunk* chunks = nullptr;  // newest first
  std::uint32_t growth = 10;     // cells of each further chunk (at least)
  std::uint32_t first_chunk = 20;
  void* free_list = nullptr;     // linked through the first word of each cell
  std::uint32_t free_count = 0;
  std::uint32_t cell_size = 0;
  std::uint32_t total_cells = 0;
};

// Gives an object and its property cells back to their arenas at once,
// without waiting for a collection. Only for an object nothing can still
// refer to: the run loop's scopes once they are left.
void release_object_cell(Engine* e, ObjectCell* o);
inline ObjectCell* object_cell(Value v) { return reinterpret_cast<ObjectCell*>(value_payload(v)); }

void arena_init(Arena* a, std::uint32_t cell_size);
// Frees every chunk of an arena.
void arena_release(Engine* e, Arena* a);
// After a collection: when most cells are live, grow the arena so that the
// next collection comes only after as many allocations as there are live cells.
void arena_headroom(Engine* e, Arena* a);

}  // namespace corvane

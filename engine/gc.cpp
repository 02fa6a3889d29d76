// The collector: mark from the roots, compact the string and bytes pools in
// one pass each, sweep the object and property arenas.
//
// Marks live in spare bits: bit 0 of a cell's first word, and the byte just
// before a pool entry. A pool entry's references are threaded into a chain
// through the entry's first 6 bytes and the referencing values themselves
// (user-space addresses fit 48 bits), so compaction can rewrite every
// reference to the entry's new offset without a table.
//
// Objects still to scan go on a work list (e->heap.mark_stack, kept between
// collections) instead of the C stack, so deep nesting cannot overflow it.
// When the list cannot grow, the object stays marked but unscanned and a
// rescan of the object arena picks it up.
#include <cstdlib>
#include <cstring>

#include "engine/api.h"
#include "engine/engine.h"

namespace corvane {

namespace {

struct Marker {
  Engine* e;
  bool overflow = false;
};

void thread_entry(PodStack<std::uint8_t>* pool, Value* slot) {
  std::uint64_t offset = value_payload(*slot);
  if (offset == 0 || offset + 6 > pool->size()) return;
  std::uint8_t* entry = pool->data() + offset;
  std::uint64_t saved = 0;
  std::memcpy(&saved, entry, 6);
  Value replacement = make_tagged(entry[-1] == 0 ? TAG_GC_END : TAG_FOREIGN, saved);
  entry[-1] = 1;
  std::uint64_t address = reinterpret_cast<std::uintptr_t>(slot);
  std::memcpy(entry, &address, 6);
  *slot = replacement;
}

void mark_value(Marker& m, Value* slot) {
  switch (value_tag(*slot)) {
    case TAG_OBJECT:
    case TAG_ARRAY: {
      ObjectCell* cell = object_cell(*slot);
      if (!cell || (cell->first & CELL_MARK)) return;
      cell->first |= CELL_MARK;
      std::uint32_t limit = m.e->heap.mark_stack_limit;
      if ((limit && m.e->heap.mark_stack.size() >= limit) || !m.e->heap.mark_stack.push(m.e, cell)) m.overflow = true;
      return;
    }
    case TAG_STR_OWNED:
      thread_entry(&m.e->pools.strings, slot);
      return;
    case TAG_BYTES_OWNED:
      thread_entry(&m.e->pools.bytes, slot);
      return;
    default:
      return;
  }
}

// Marks a property list. A walk always runs to the end of the list, so a
// marked cell means the rest of the list is marked too.
void scan_object(Marker& m, ObjectCell* cell) {
  for (PropertyCell* p = cell_first(cell); p && !(p->next & CELL_MARK); p = cell_next(p)) {
    mark_value(m, &p->name);
    mark_value(m, &p->value);
    p->next |= CELL_MARK;
  }
}

void drain(Marker& m) {
  PodStack<ObjectCell*>& stack = m.e->heap.mark_stack;
  while (!stack.empty()) scan_object(m, stack.pop());
}

// Recovers from a full work list: scans every marked object whose list is
// not marked yet.
void rescan(Marker& m) {
  const Arena& a = m.e->heap.objects;
  while (m.overflow) {
    m.overflow = false;
    for (ArenaChunk* c = a.chunks; c; c = c->next) {
      for (std::uint32_t i = 0; i < c->count; ++i) {
        ObjectCell* cell = reinterpret_cast<ObjectCell*>(c->cells + std::size_t{i} * a.cell_size);
        if (!(cell->first & CELL_MARK)) continue;
        PropertyCell* first = cell_first(cell);
        if (first && !(first->next & CELL_MARK)) {
          scan_object(m, cell);
          drain(m);
        }
      }
    }
  }
}

void mark_stack_values(Marker& m, PodStack<Value>& stack) {
  for (Value& v : stack) mark_value(m, &v);
}

std::uint32_t entry_size(const std::uint8_t* entry, std::uint32_t available, bool bytes) {
  std::uint64_t length = 0;
  int used = 0;
  for (int i = 0; i < 10 && static_cast<std::uint32_t>(i) < available; ++i) {
    length |= static_cast<std::uint64_t>(entry[i] & 0x7f) << (7 * i);
    if (!(entry[i] & 0x80)) {
      used = i + 1;
      break;
    }
  }
  if (used == 0) return available;
  std::uint64_t size = used + length;
  if (bytes && size < 6) size = 6;
  size += 1;
  return size > available ? available : static_cast<std::uint32_t>(size);
}

void compact_pool(PodStack<std::uint8_t>* pool, std::uint16_t tag, bool bytes) {
  if (pool->size() <= 1) return;
  std::uint8_t* data = pool->data();
  std::uint32_t length = pool->size();
  std::uint32_t read = 1, write = 1;
  while (read < length) {
    std::uint8_t* entry = data + read;
    if (data[read - 1] != 1) {
      read += entry_size(entry, length - read, bytes);
      continue;
    }
    // Walk the chain of referencing values, pointing each at the new offset.
    std::uint64_t address = 0;
    std::memcpy(&address, entry, 6);
    for (;;) {
      Value* slot = reinterpret_cast<Value*>(static_cast<std::uintptr_t>(address));
      Value word = *slot;
      *slot = make_tagged(tag, write);
      if (value_tag(word) == TAG_FOREIGN) {
        address = value_payload(word);
        continue;
      }
      std::uint64_t saved = value_payload(word);
      std::memcpy(entry, &saved, 6);
      break;
    }
    std::uint32_t size = entry_size(entry, length - read, bytes);
    if (write != read) std::memmove(data + write, entry, size);
    data[write - 1] = 0;
    write += size;
    read += size;
  }
  data[write - 1] = 0;
  pool->truncate(write);
}

void sweep_arena(Engine* e, Arena* a, bool objects) {
  for (void* c = a->free_list; c;) {
    void* next = *static_cast<void**>(c);
    *static_cast<std::uintptr_t*>(c) |= CELL_WAS_FREE;
    c = next;
  }
  a->free_list = nullptr;
  a->free_count = 0;
  ArenaChunk* prev = nullptr;
  for (ArenaChunk* chunk = a->chunks; chunk;) {
    ArenaChunk* next_chunk = chunk->next;
    void* list_before = a->free_list;
    std::uint32_t freed = 0;
    for (std::uint32_t i = 0; i < chunk->count; ++i) {
      std::uint8_t* cell = chunk->cells + std::size_t{i} * a->cell_size;
      std::uintptr_t* word = reinterpret_cast<std::uintptr_t*>(cell);
      if (*word & CELL_MARK) {
        *word &= ~CELL_MARK;
        continue;
      }
      if (!(*word & CELL_WAS_FREE)) {
        if (objects && !e->indexes.arrays.empty()) drop_array_index(e, reinterpret_cast<ObjectCell*>(cell));
        if (objects && (e->indexes.name_filter & name_index_bit(cell)))
          drop_name_index(e, reinterpret_cast<ObjectCell*>(cell));
        // Cleared by size (object cells are one word, which the list link
        // below overwrites): a memset call per cell costs more than the sweep.
        if (!objects) *reinterpret_cast<PropertyCell*>(cell) = PropertyCell{};
      }
      *reinterpret_cast<void**>(cell) = a->free_list;
      a->free_list = cell;
      ++freed;
    }
    a->free_count += freed;
    if (freed == chunk->count && next_chunk) {
      // A wholly free chunk goes back, except the oldest one.
      a->free_list = list_before;
      a->free_count -= freed;
      if (prev)
        prev->next = next_chunk;
      else
        a->chunks = next_chunk;
      a->total_cells -= chunk->count;
      memory_release(e, sizeof(ArenaChunk) + std::size_t{chunk->count} * a->cell_size);
      std::free(chunk);
    } else {
      prev = chunk;
    }
    chunk = next_chunk;
  }
}

}  // namespace

void collect(Engine* e, bool full) {
  // A value whose root could not be registered must not move or be freed.
  if (e->roots.unrooted > 0) {
    e->heap.flags &= ~ENGINE_COLLECT_REQUESTED;
    return;
  }
  names_after_collection(e);
  Marker m{e};
  mark_value(m, &e->run.this_value);
  mark_value(m, &e->run.pending_this);
  mark_value(m, &e->run.global);
  for (Value* root : e->roots.list) mark_value(m, root);
  for (PodStack<Value>* stack : {&e->stacks.visited, &e->stacks.loops, &e->stacks.scopes, &e->stacks.args, &e->stacks.data,
                                 &e->stacks.calls, &e->run.names.literals})
    mark_stack_values(m, *stack);
  drain(m);
  rescan(m);

  compact_pool(&e->pools.strings, TAG_STR_OWNED, false);
  compact_pool(&e->pools.bytes, TAG_BYTES_OWNED, true);

  sweep_arena(e, &e->heap.objects, true);
  sweep_arena(e, &e->heap.properties, false);

  if (full) {
    pool_trim(e, &e->pools.strings);
    pool_trim(e, &e->pools.bytes);
  } else {
    pool_headroom(e, &e->pools.strings);
    pool_headroom(e, &e->pools.bytes);
  }
}

void collect_if_requested_slow(Engine* e) {
  collect(e, false);
  arena_headroom(e, &e->heap.objects);
  arena_headroom(e, &e->heap.properties);
  e->heap.flags &= ~ENGINE_COLLECT_REQUESTED;
}

bool add_root(Engine* e, Value* v) {
  if (e->roots.list.push(e, v)) return true;
  ++e->roots.unrooted;
  set_error(e, OUT_OF_MEMORY, "Out of memory!");
  return false;
}

void remove_root(Engine* e, Value* v) {
  // Newest first: roots are usually removed in the reverse order of adding.
  for (std::uint32_t i = e->roots.list.size(); i-- > 0;) {
    if (e->roots.list[i] != v) continue;
    e->roots.list.erase(i);
    return;
  }
  // Not registered: the root whose registration failed goes away.
  if (e->roots.unrooted > 0) --e->roots.unrooted;
}

}  // namespace corvane

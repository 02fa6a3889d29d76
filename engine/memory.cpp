// Memory accounting, the string and bytes pools and the cell arenas of an
// engine.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/varint.h"

namespace corvane {

// ---- memory accounting ----------------------------------------------------------

bool memory_try_charge(Engine* e, std::size_t bytes) {
  if (bytes > e->host.memory_cap || e->heap.memory_used > e->host.memory_cap - bytes) return false;
  e->heap.memory_used += bytes;
  return true;
}

bool memory_charge(Engine* e, std::size_t bytes) {
  if (memory_try_charge(e, bytes)) return true;
  set_error(e, OUT_OF_MEMORY, "Out of memory!");
  return false;
}

bool native_may_go_on(Engine* e, std::size_t building) {
  const std::atomic<bool>* cancel = e->host.cancel;
  if (cancel && cancel->load(std::memory_order_relaxed)) {
    replace_error(e, USER_CANCELED, "User canceled");
    return false;
  }
  if (building > e->host.memory_cap || e->heap.memory_used > e->host.memory_cap - building) {
    set_error(e, OUT_OF_MEMORY, "Out of memory!");
    return false;
  }
  return true;
}

void memory_release(Engine* e, std::size_t bytes) {
  e->heap.memory_used = bytes > e->heap.memory_used ? 0 : e->heap.memory_used - bytes;
}

// ---- pools ----------------------------------------------------------------------

namespace {

// Makes room for an entry of `size` bytes. *source, when it points into the
// pool, is re-based after the pool moves. False with OUT_OF_MEMORY set.
bool pool_reserve(Engine* e, PodStack<std::uint8_t>* pool, std::uint64_t size, const void** source) {
  if (pool->capacity() && static_cast<double>(pool->size()) / pool->capacity() > 0.9) request_collection(e);
  if (pool->capacity() >= pool->size() + size + 8) return true;
  std::ptrdiff_t rebase = -1;
  if (source && *source) {
    const std::uint8_t* s = static_cast<const std::uint8_t*>(*source);
    if (pool->data() && s >= pool->data() && s < pool->end()) rebase = s - pool->data();
  }
  // Exact growth would copy the whole pool again every few entries while
  // one operation builds many; reserve grows by half when it can.
  bool grown = pool->reserve(e, std::uint64_t{pool->size()} + size + 200);
  if (rebase >= 0) *source = pool->data() + rebase;
  if (!grown) {
    set_error(e, OUT_OF_MEMORY, "Out of memory!");
    return false;
  }
  return true;
}

}  // namespace

// Leaves room for growth after a collection that kept most of a pool, so a
// pool that is mostly live does not request a collection at every append.
void pool_headroom(Engine* e, PodStack<std::uint8_t>* pool) {
  // A floor keeps a small pool from requesting a collection every few strings.
  constexpr std::uint64_t kMinCapacity = 256 * 1024;
  std::uint64_t want = 0;
  if (pool->size() > pool->capacity() / 4 * 3) want = std::uint64_t{pool->size()} + pool->size() / 2 + 200;
  if (pool->capacity() < kMinCapacity && want < kMinCapacity) want = kMinCapacity;
  if (want > pool->capacity()) pool->set_capacity(e, want);
}

bool pool_trim(Engine* e, PodStack<std::uint8_t>* pool) {
  if (pool->capacity() > pool->size() + 200) return pool->set_capacity(e, pool->size() + 200);
  return true;
}

Value alloc_string(Engine* e, std::size_t n, char** dst) {
  *dst = nullptr;
  PodStack<std::uint8_t>* pool = &e->pools.strings;
  std::uint64_t size = varint_size(n) + std::uint64_t{n} + 1;
  if (!pool_reserve(e, pool, size, nullptr)) return VALUE_EMPTY_STRING;
  std::uint32_t offset = pool->size();
  std::uint8_t* p = pool->extend(static_cast<std::uint32_t>(size));
  int used = varint_encode(n, p, VARINT_MAX_BYTES);
  p[used + n] = 0;
  *dst = reinterpret_cast<char*>(p + used);
  return make_tagged(TAG_STR_OWNED, offset);
}

Value make_owned_string(Engine* e, const char* text, std::size_t n) {
  if (n <= 5) return inline_string(text, n);
  PodStack<std::uint8_t>* pool = &e->pools.strings;
  std::uint64_t size = varint_size(n) + std::uint64_t{n} + 1;
  const void* src = text;
  if (!pool_reserve(e, pool, size, &src)) return VALUE_EMPTY_STRING;
  std::uint32_t offset = pool->size();
  std::uint8_t* p = pool->extend(static_cast<std::uint32_t>(size));
  int used = varint_encode(n, p, VARINT_MAX_BYTES);
  std::memmove(p + used, src, n);
  p[used + n] = 0;
  return make_tagged(TAG_STR_OWNED, offset);
}

Value alloc_bytes(Engine* e, std::size_t n, std::uint8_t** dst) {
  *dst = nullptr;
  PodStack<std::uint8_t>* pool = &e->pools.bytes;
  std::uint64_t body = varint_size(n) + std::uint64_t{n};
  if (body < 6) body = 6;
  std::uint64_t size = body + 1;
  if (!pool_reserve(e, pool, size, nullptr)) return VALUE_UNDEFINED;
  std::uint32_t offset = pool->size();
  std::uint8_t* p = pool->extend(static_cast<std::uint32_t>(size));
  std::memset(p, 0, size);
  int used = varint_encode(n, p, VARINT_MAX_BYTES);
  *dst = p + used;
  return make_tagged(TAG_BYTES_OWNED, offset);
}

Value make_bytes(Engine* e, const void* data, std::size_t length) {
  PodStack<std::uint8_t>* pool = &e->pools.bytes;
  const void* src = data;
  std::uint64_t body = varint_size(length) + std::uint64_t{length};
  if (body < 6) body = 6;
  if (!pool_reserve(e, pool, body + 1, &src)) return VALUE_UNDEFINED;
  std::uint8_t* dst = nullptr;
  Value v = alloc_bytes(e, length, &dst);
  if (dst && src && length) std::memmove(dst, src, length);
  return v;
}

Value make_string(Engine* e, std::string_view text) {
  return text.empty() ? VALUE_EMPTY_STRING : make_owned_string(e, text.data(), text.size());
}

Value make_foreign_string(Engine* e, std::string_view text) {
  const std::size_t n = text.size();
  if (n == 0) return VALUE_EMPTY_STRING;
  std::uintptr_t address = reinterpret_cast<std::uintptr_t>(text.data());
  // The short foreign form has only 32 address bits; wider addresses and
  // longer texts live in the foreign-string table.
  if (n <= 0x8000 && address <= 0xffffffffu)
    return make_tagged(TAG_STR_FOREIGN, (std::uint64_t{n} << 32) | address);
  PodStack<std::uint8_t>* t = &e->pools.foreign_strings;
  if (t->empty() && !t->push(e, 0)) {
    set_error(e, OUT_OF_MEMORY, "Out of memory!");
    return VALUE_EMPTY_STRING;
  }
  std::uint8_t entry[VARINT_MAX_BYTES + sizeof address];
  int used = varint_encode(n, entry, VARINT_MAX_BYTES);
  std::memcpy(entry + used, &address, sizeof address);
  std::uint32_t offset = t->size();
  std::uint32_t size = static_cast<std::uint32_t>(used + sizeof address);
  if (!t->append(e, entry, size)) {
    set_error(e, OUT_OF_MEMORY, "Out of memory!");
    return VALUE_EMPTY_STRING;
  }
  return make_tagged(TAG_STR_FOREIGN, offset);
}

// ---- arenas -------------------------------------------------------------------

bool arena_grow(Engine* e, Arena* a) {
  std::uint32_t count = a->chunks ? a->growth : a->first_chunk;
  // Chunks grow with the arena so that a mostly live heap is not collected
  // after every few allocations.
  if (a->chunks && a->total_cells / 2 > count) count = a->total_cells / 2;
  std::size_t bytes = sizeof(ArenaChunk) + std::size_t{count} * a->cell_size;
  if (!memory_charge(e, bytes)) return false;
  void* block = std::malloc(bytes);
  if (!block) {
    memory_release(e, bytes);
    set_error(e, OUT_OF_MEMORY, "Out of memory!");
    return false;
  }
  ArenaChunk* chunk = static_cast<ArenaChunk*>(block);
  chunk->next = a->chunks;
  chunk->cells = static_cast<std::uint8_t*>(block) + sizeof(ArenaChunk);
  chunk->count = count;
  a->chunks = chunk;
  a->total_cells += count;
  for (std::uint32_t i = count; i-- > 0;) {
    void* cell = chunk->cells + std::size_t{i} * a->cell_size;
    *static_cast<void**>(cell) = a->free_list;
    a->free_list = cell;
  }
  a->free_count += count;
  return true;
}

void arena_init(Arena* a, std::uint32_t cell_size) {
  *a = Arena{};
  a->cell_size = cell_size;
}

void arena_release(Engine* e, Arena* a) {
  for (ArenaChunk* c = a->chunks; c;) {
    ArenaChunk* next = c->next;
    memory_release(e, sizeof(ArenaChunk) + std::size_t{c->count} * a->cell_size);
    std::free(c);
    c = next;
  }
  a->chunks = nullptr;
  a->free_list = nullptr;
  a->free_count = 0;
  a->total_cells = 0;
}

void arena_headroom(Engine* e, Arena* a) {
  // A floor keeps a small heap from being marked again every few dozen
  // allocations: the global object alone costs more than that to mark.
  constexpr std::uint32_t kMinFree = 2048;
  if ((a->free_count >= a->total_cells / 2 && a->free_count >= kMinFree) || e->error.code) return;
  std::uint32_t saved = a->growth;
  if (a->free_count < kMinFree && a->growth < kMinFree - a->free_count) a->growth = kMinFree - a->free_count;
  // The growth is optional: a refusal under the memory cap is no error.
  if (!arena_grow(e, a)) replace_error(e, NO_ERROR, nullptr);
  a->growth = saved;
}

namespace {

void arena_free(Arena* a, void* cell) {
  *static_cast<void**>(cell) = a->free_list;
  a->free_list = cell;
  ++a->free_count;
}

}  // namespace

void release_object_cell(Engine* e, ObjectCell* o) {
  if (e->indexes.name_filter & name_index_bit(o)) drop_name_index(e, o);
  for (PropertyCell* p = cell_first(o); p;) {
    PropertyCell* next = cell_next(p);
    *p = PropertyCell{};
    arena_free(&e->heap.properties, p);
    p = next;
  }
  arena_free(&e->heap.objects, o);
}

Value make_object(Engine* e) {
  ObjectCell* c = alloc_object_cell(e);
  return c ? make_tagged(TAG_OBJECT, reinterpret_cast<std::uintptr_t>(c)) : VALUE_UNDEFINED;
}

Value make_array(Engine* e) {
  ObjectCell* c = alloc_object_cell(e);
  return c ? make_tagged(TAG_ARRAY, reinterpret_cast<std::uintptr_t>(c)) : VALUE_UNDEFINED;
}

}  // namespace corvane

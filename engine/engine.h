// The Engine record, grouped into its parts, and the engine's memory: the
// account against the host's cap, the string and bytes pools and the
// collector. Everything here belongs to one Engine and is used only on the
// thread that created it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/api.h"
#include "engine/array_index.h"
#include "engine/bytecode.h"
#include "engine/cells.h"
#include "engine/function_entry.h"
#include "engine/host_blocks.h"
#include "engine/name_index.h"
#include "engine/names.h"
#include "engine/pod_stack.h"
#include "engine/property.h"
#include "engine/value.h"
#include "engine/value_text.h"

namespace corvane {

// ---- the Engine -----------------------------------------------------------------

// What sends the run loop the slow way before the next instruction: an
// error, a collection is due, or a debug hook sees every instruction. The
// error's bit is set exactly while error.code is (set_error_code keeps
// them in step), so that the loop tests one word.
constexpr std::uint32_t ENGINE_ERROR = 1u << 0;
constexpr std::uint32_t ENGINE_COLLECT_REQUESTED = 1u << 1;
constexpr std::uint32_t ENGINE_STEPPING = 1u << 2;

// Compiled code: the unit the code generator is writing, and the finished
// parts the interpreter runs, each at its own absolute offset.
struct CodeStore {
  PodStack<std::uint8_t> building;  // emitted for the text being compiled
  PodStack<CodePart> parts;         // in order of their offsets
  std::uint32_t length = 0;         // the offset the next part starts at
};

// The interpreter's stacks of Values. The collector marks and updates all of them.
struct ValueStacks {
  PodStack<Value> data;
  PodStack<Value> calls;    // CallFrames, 5 values each
  PodStack<Value> args;     // this and data-stack depth pushed by ARGS
  PodStack<Value> scopes;   // entry 0 is the global object
  PodStack<Value> loops;    // LoopFrames, 3 values each
  PodStack<Value> visited;  // objects being serialised (JSON cycle detection)
};

// The pools behind owned strings, long foreign strings and bytes values.
struct Pools {
  PodStack<std::uint8_t> strings;          // starts with one zero byte
  PodStack<std::uint8_t> foreign_strings;  // never compacted
  PodStack<std::uint8_t> bytes;            // starts with one zero byte
};

// Cells, the collector's work list and the account of everything the engine
// allocates against the host's cap.
struct Heap {
  std::uint32_t flags = 0;  // ENGINE_ERROR, ENGINE_COLLECT_REQUESTED, ENGINE_STEPPING
  Arena objects;
  Arena properties;
  // Object cells still to scan.
  PodStack<ObjectCell*> mark_stack;
  // Largest work list the collector uses; 0 = as large as memory allows.
  // A smaller bound makes it fall back to rescanning the object arena.
  std::uint32_t mark_stack_limit = 0;
  std::size_t memory_used = 0;  // pools, stacks and arena chunks
};

// The indexes beside the property lists of arrays and of long objects.
struct PropertyIndexes {
  std::unordered_map<ObjectCell*, std::unique_ptr<ArrayIndex>> arrays;
  std::unordered_map<ObjectCell*, NameIndex*> names;
  // One bit per indexed object (name_index_bit): most objects have no index,
  // and their insertions should not pay for a map lookup to learn that.
  std::uint64_t name_filter = 0;
  // The name index found last: the global object's, mostly.
  ObjectCell* name_cache_cell = nullptr;
  NameIndex* name_cache = nullptr;
  // One bit per array that got an element index (name_index_bit), never
  // cleared: small arrays, which have none, need not ask the map.
  std::uint64_t array_filter = 0;
  // The array index found last: loops over one array look it up again and again.
  ObjectCell* cache_cell = nullptr;
  ArrayIndex* cache = nullptr;
};

// Values registered by host code, which the collector marks and updates.
struct HostRoots {
  PodStack<Value*> list;
  std::uint32_t unrooted = 0;  // roots whose registration failed, still held
};

// What the host lends the engine: the memory blocks and native functions
// foreign values may reach, and each module's context.
struct ForeignAccess {
  std::vector<HostBlock> blocks;
  std::vector<std::pair<const void*, void*>> module_contexts;  // set_module_context
  // Addresses of the host functions handed to scripts (native_value): the
  // only foreign values a call may jump to.
  std::unordered_set<std::uintptr_t> natives;
};

// The error of the current run.
struct ErrorState {
  std::string message;
  std::string trace;
  int code = 0;  // mirrored by ENGINE_ERROR in the heap's flags, which the run loop tests
};

// The interpreter's own state between instructions and runs.
struct ExecutionState {
  Value this_value = VALUE_UNDEFINED;
  Value pending_this = VALUE_UNDEFINED;
  Value global = VALUE_UNDEFINED;
  // Arrays being joined for display, one inside the other (bounds the C stack).
  int display_depth = 0;
  NameCaches names;
  FunctionEntries entries;
  std::uint32_t depth = 0;  // nested runs (host calls into script code)
  // create_engine could not register every global; execute runs nothing.
  bool setup_failed = false;
};

// The parts the interpreter touches on every instruction come first.
struct Engine {
  ValueStacks stacks;
  ErrorState error;
  Heap heap;
  ExecutionState run;
  Pools pools;
  EngineHost host;
  CodeStore code;
  PropertyIndexes indexes;
  HostRoots roots;
  ForeignAccess foreign;
};

// ---- memory ----------------------------------------------------------------------

// Sets the error code and keeps ENGINE_ERROR in step with it.
inline void set_error_code(Engine* e, int code) {
  e->error.code = code;
  if (code)
    e->heap.flags |= ENGINE_ERROR;
  else
    e->heap.flags &= ~ENGINE_ERROR;
}

inline void request_collection(Engine* e) { e->heap.flags |= ENGINE_COLLECT_REQUESTED; }
// Adds a chunk of free cells to an arena; false (OUT_OF_MEMORY set) when
// memory cannot be obtained.
bool arena_grow(Engine* e, Arena* a);
// A cell off an arena's free list; null (with OUT_OF_MEMORY set) when memory
// cannot be obtained. Inline: every object, scope and property takes one.
inline void* arena_alloc(Engine* e, Arena* a) {
  if (!a->free_list && !arena_grow(e, a)) [[unlikely]] return nullptr;
  void* cell = a->free_list;
  a->free_list = *static_cast<void**>(cell);
  if (--a->free_count < 3) [[unlikely]] request_collection(e);
  return cell;
}
// New cells, cleared here, where their size is a constant the compiler can
// write out, rather than by a memset call of the arena's size.
inline ObjectCell* alloc_object_cell(Engine* e) {
  void* cell = arena_alloc(e, &e->heap.objects);
  return cell ? new (cell) ObjectCell{} : nullptr;
}
inline PropertyCell* alloc_property_cell(Engine* e) {
  void* cell = arena_alloc(e, &e->heap.properties);
  return cell ? new (cell) PropertyCell{} : nullptr;
}
// Links a new cell at the head of an object's list (the name must be a
// string in its stored form), keeping the name index in step.
inline void link_property(Engine* e, ObjectCell* o, PropertyCell* cell) {
  cell->next = o->first & ~CELL_BITS;
  o->first = (o->first & CELL_BITS) | reinterpret_cast<std::uintptr_t>(cell);
  if (e->indexes.name_filter & name_index_bit(o)) [[unlikely]] name_index_add(e, o, cell);
}
// Full also shrinks the pools to their length + 200.
void collect(Engine* e, bool full);
void collect_if_requested_slow(Engine* e);
inline void collect_if_requested(Engine* e) {
  if (e->heap.flags & ENGINE_COLLECT_REQUESTED) collect_if_requested_slow(e);
}

// Owned string entry for bytes p[0..n); copies even short texts into the pool
// only when n > 5 (otherwise the inline forms are returned).
Value make_owned_string(Engine* e, const char* p, std::size_t n);
// Reserves an owned string of n bytes (> 5) and returns its writable bytes in
// *dst; valid until the next pool growth or collection.
Value alloc_string(Engine* e, std::size_t n, char** dst);
// Reserves an owned bytes value of n bytes (zeroed).
Value alloc_bytes(Engine* e, std::size_t n, std::uint8_t** dst);

// True, with USER_CANCELED "User canceled" set, when the host asked the run
// to stop: natives whose work grows with their input look every few thousand steps.
bool cancel_requested(Engine* e);

// For natives whose work grows with their input, now and then: false, with
// "User canceled" or "Out of memory!" set, when the host asked the run to
// stop or `building` more bytes (held outside the pools) would pass the cap.
bool native_may_go_on(Engine* e, std::size_t building);

// Accounts host memory against the engine's cap. False (with OUT_OF_MEMORY
// set) when the cap would be exceeded.
bool memory_charge(Engine* e, std::size_t bytes);
// The same without an error: for memory that only speeds things up.
bool memory_try_charge(Engine* e, std::size_t bytes);
void memory_release(Engine* e, std::size_t bytes);

// After a collection: room to grow when the pool is still mostly in use.
void pool_headroom(Engine* e, PodStack<std::uint8_t>* pool);
// Full collection: capacity := length + 200 when it was larger.
bool pool_trim(Engine* e, PodStack<std::uint8_t>* pool);

}  // namespace corvane

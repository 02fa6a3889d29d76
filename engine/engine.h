// The Engine record and the engine's internal memory layer: the string and bytes pools, cell arenas, property
// lists, arrays and the collector. Everything here belongs to one Engine and
// is used only on the thread that created it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/api.h"
#include "engine/bytecode.h"
#include "engine/pod_stack.h"
#include "engine/value.h"

namespace corvane {

struct Sink;

// ---- cells and arenas ---------------------------------------------------------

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

// ---- arrays ---------------------------------------------------------------------

// Keeps array length and element lookup fast. Elements are ordinary
// properties; the index remembers, for the dense part of the array, the cell
// whose name is the canonical decimal text of each element number. Elements
// beyond that part (a sparse tail) are found by name. The dense part grows
// only as far as the elements that exist justify, and its memory is charged
// to the engine, so stores far apart cannot blow it up.
struct ArrayIndex {
  std::uint64_t canonical_length = 0;  // one more than the largest canonical index
  std::uint64_t other_length = 0;      // the same for names like "05"
  PropertyCell** cells = nullptr;      // cells[i]: property "i", or null, for i < covered
  std::uint64_t covered = 0;
  std::uint64_t capacity = 0;          // entries allocated (and charged)
  std::uint64_t present = 0;           // non-null entries below covered
  std::uint64_t beyond = 0;            // elements at or above covered
  std::uint64_t length() const { return canonical_length > other_length ? canonical_length : other_length; }

  ArrayIndex() = default;
  ArrayIndex(const ArrayIndex&) = delete;
  ArrayIndex& operator=(const ArrayIndex&) = delete;
  // The index owns its cell vector; the engine's charge for it is released
  // by whoever drops the index while the engine lives.
  ~ArrayIndex() { std::free(cells); }
};

// ---- name index -------------------------------------------------------------------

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

// ---- host memory blocks ----------------------------------------------------------

// A block of host memory that scripts may read through foreign values.
struct HostBlock {
  std::uintptr_t address;
  std::size_t size;
  bool writable;
};

// ---- the Engine -----------------------------------------------------------------

constexpr std::uint32_t ENGINE_COLLECT_REQUESTED = 1u << 1;

struct Engine {
  // code
  PodStack<std::uint8_t> code;  // emitted by the code generator for the text being compiled
  PodStack<CodePart> code_parts;  // in order
  std::uint32_t code_length = 0;

  // stacks of Values
  PodStack<Value> data_stack;
  PodStack<Value> call_stack;   // CallFrames, 5 values each
  PodStack<Value> arg_stack;    // this and data-stack depth pushed by ARGS
  PodStack<Value> scope_stack;  // entry 0 is the global object
  PodStack<Value> loop_stack;   // LoopFrames, 3 values each

  // pools
  PodStack<std::uint8_t> string_pool;      // starts with one zero byte
  PodStack<std::uint8_t> foreign_strings;  // long foreign strings; never compacted
  PodStack<std::uint8_t> bytes_pool;       // starts with one zero byte

  PodStack<Value*> roots;      // registered by host code
  std::uint32_t unrooted = 0;  // roots whose registration failed, still held
  PodStack<Value> visited;     // objects being serialised (JSON cycle detection)

  Value this_value = VALUE_UNDEFINED;
  Value pending_this = VALUE_UNDEFINED;
  Value global = VALUE_UNDEFINED;

  // error state
  char* error_message = nullptr;
  char* stack_trace = nullptr;
  int error_code = 0;

  Arena objects;
  Arena properties;

  std::uint32_t flags = 0;
  // create_engine could not register every global; execute runs nothing.
  bool setup_failed = false;

  // host record, host memory blocks, memory accounting
  EngineHost host;
  std::vector<HostBlock> host_blocks;
  std::vector<std::pair<const void*, void*>> module_contexts;  // set_module_context
  // Addresses of the host functions handed to scripts (native_value): the
  // only foreign values a call may jump to.
  std::unordered_set<std::uintptr_t> natives;
  std::size_t memory_used = 0;  // pool capacities and arena chunks

  // collector work list (object cells still to scan)
  PodStack<ObjectCell*> mark_stack;
  // Largest work list the collector uses; 0 = as large as memory allows.
  // A smaller bound makes it fall back to rescanning the object arena.
  std::uint32_t mark_stack_limit = 0;
  std::unordered_map<ObjectCell*, ArrayIndex*> array_index;
  std::unordered_map<ObjectCell*, NameIndex*> name_index;
  // One bit per indexed object (name_index_bit): most objects have no index,
  // and their insertions should not pay for a map lookup to learn that.
  std::uint64_t name_index_filter = 0;
  // The index found last: loops over one array look it up again and again.
  ObjectCell* index_cache_cell = nullptr;
  ArrayIndex* index_cache = nullptr;

  // interpreter bookkeeping
  // String literals longer than five bytes, made once per code offset; the
  // collector marks and updates them like a stack.
  PodStack<Value> literals;
  std::unordered_map<std::uint32_t, std::uint32_t> literal_slots;
  // A filter of the names ever declared in a scope other than the global
  // object; a name outside it can only live in the global object.
  std::uint64_t local_names[64] = {};
  std::uint32_t run_depth = 0;
};

// ---- memory ----------------------------------------------------------------------

inline void request_collection(Engine* e) { e->flags |= ENGINE_COLLECT_REQUESTED; }
// Full also shrinks the pools to their length + 200.
void collect(Engine* e, bool full);
void collect_if_requested_slow(Engine* e);
inline void collect_if_requested(Engine* e) {
  if (e->flags & ENGINE_COLLECT_REQUESTED) collect_if_requested_slow(e);
}

// New cells; null (with OUT_OF_MEMORY set) when memory cannot be obtained.
ObjectCell* alloc_object_cell(Engine* e);
PropertyCell* alloc_property_cell(Engine* e);
inline ObjectCell* object_cell(Value v) { return reinterpret_cast<ObjectCell*>(value_payload(v)); }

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

void arena_init(Arena* a, std::uint32_t cell_size);
// Frees every chunk of an arena.
void arena_release(Engine* e, Arena* a);
// After a collection: room to grow when the pool is still mostly in use.
void pool_headroom(Engine* e, PodStack<std::uint8_t>* pool);
// After a collection: when most cells are live, grow the arena so that the
// next collection comes only after as many allocations as there are live cells.
void arena_headroom(Engine* e, Arena* a);
// Full collection: capacity := length + 200 when it was larger.
bool pool_trim(Engine* e, PodStack<std::uint8_t>* pool);
// Forgets the array index of a cell the collector frees.
void drop_array_index(Engine* e, ObjectCell* cell);

// ---- host memory blocks -------------------------------------------------------------

// Registers [p, p+size) as readable through foreign values, and returns the
// foreign value for p. Blocks must outlive the engine or be unregistered.
Value register_host_block(Engine* e, const void* p, std::size_t size, bool writable = false);
void unregister_host_block(Engine* e, const void* p);
// The block that contains [address, address+length), or null.
const HostBlock* find_host_block(Engine* e, std::uintptr_t address, std::size_t length);

// ---- properties --------------------------------------------------------------------

// The object's own property of that name, or null (no prototype chain).
PropertyCell* find_property(Engine* e, Value object, const char* name, std::size_t length);
PropertyCell* find_property_by_key(Engine* e, Value object, Value key);
// Own property, else through the "__p" chain; undefined when absent. An
// object key or function key sets TYPE_ERROR and yields undefined.
Value get_with_prototype(Engine* e, Value object, Value key);
// Next property name for for-in: *iter is undefined before the first step;
// returns undefined at the end (and *iter becomes undefined). The iterator is
// a hidden object value that keeps the current cell alive across
// collections, so a deleted property is never read after its cell is reused.
Value next_property(Engine* e, Value object, Value* iter);
// Adds or replaces a property whose name is an existing string value.
int set_property_named(Engine* e, Value object, Value name, Value v);

// Links a new cell at the head of an object's list (the name must be a
// string in its stored form), keeping the name index in step.
void link_property(Engine* e, ObjectCell* o, PropertyCell* cell);
// The lookups of long lists: through the name index, which is built on the
// first call (a full walk when its memory cannot be had).
PropertyCell* indexed_find(Engine* e, ObjectCell* o, const char* name, std::size_t length);
PropertyCell* indexed_find_word(Engine* e, ObjectCell* o, Value word);
void name_index_remove(Engine* e, ObjectCell* o, PropertyCell* cell);
void name_index_add(Engine* e, ObjectCell* o, PropertyCell* cell);
// Forgets the name index of a cell the collector frees (or of every cell).
void drop_name_index(Engine* e, ObjectCell* cell);
void drop_all_name_indexes(Engine* e);
// The own property named by an inline string word (names of up to five
// bytes): a plain walk for short lists, the index for long ones.
inline PropertyCell* find_word_cell(Engine* e, ObjectCell* o, Value word) {
  int steps = NAME_INDEX_WALK;
  for (PropertyCell* p = cell_first(o); p; p = cell_next(p)) {
    if (p->name == word) return p;
    if (--steps == 0) return indexed_find_word(e, o, word);
  }
  return nullptr;
}

// ---- arrays ---------------------------------------------------------------------------

std::uint64_t array_length(Engine* e, Value arr);
Value array_get(Engine* e, Value arr, std::uint64_t index);
int array_set(Engine* e, Value arr, std::uint64_t index, Value v);
int array_append(Engine* e, Value arr, Value v);
// Batch removal for natives that delete many elements at once: detaching
// takes a cell out of every index and marks it (its name becomes undefined,
// which no lookup matches) while it stays in the list; unlink_detached then
// drops every marked cell in one pass. The caller gives the names back
// afterwards, so a for-in standing on such a cell still goes on.
void detach_property(Engine* e, Value object, PropertyCell* cell);
void unlink_detached(Engine* e, Value object);
// The array index of an array with a few elements or more (null otherwise).
ArrayIndex* array_index_of(Engine* e, Value arr);
// The decimal name an element is stored under ("17"); returns its length (buf: 20 bytes).
std::size_t index_text(std::uint64_t index, char* buf);
// Whether text reads completely as a non-empty unsigned decimal number.
bool parse_index(const char* p, std::size_t n, std::uint64_t* out);

// ---- conversions ------------------------------------------------------------------------

// The property-name text of a key. Strings point into the value (keep *key in
// place) or the pool; numbers are formatted into buf.
struct KeyText {
  const char* data = nullptr;
  std::size_t length = 0;
  char buf[50];
};
// False with TYPE_ERROR set for objects, arrays and script functions.
bool to_key_string(Engine* e, const Value* key, KeyText* out);
// The display form of a value.
void format_value(Engine* e, Value v, Sink& out);
// The display form of a number (NaN, integral and fractional rules).
void format_number(double d, Sink& out);
// Inline string word of up to 5 bytes.
Value inline_string(const char* p, std::size_t n);

}  // namespace corvane

// The run loop. One switch over the opcode byte; operands are decoded in
// place. The previous opcode is the only look-behind: it lets a method call
// (GET then ARGS) pass its receiver without extra instructions.
#include "engine/interpreter.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/api.h"
#include "engine/bytecode.h"
#include "engine/corvane_assert.h"
#include "engine/debug_hook.h"
#include "engine/globals.h"
#include "engine/lexer.h"
#include "engine/members.h"
#include "engine/number_text.h"
#include "engine/operators.h"

namespace corvane {

namespace {

// Calls and loop turns between two looks at the host's cancel flag: only
// those can make a run long, as every other instruction moves forward.
constexpr int CANCEL_POLL_INTERVAL = 1024;
// The trace of a runaway recursion stops growing here; the report shows far less.
constexpr std::size_t MAX_TRACE_LENGTH = 64 * 1024;
// A previous opcode that is no opcode.
constexpr int NO_OPCODE = -1;

constexpr Value APPLY_WORD = make_tagged(TAG_STR_FIVE, 'a' | ('p' << 8) | ('p' << 16) | (std::uint64_t{'l'} << 24) |
                                                        (std::uint64_t{'y'} << 32));

inline double dbl(Value v) { return std::bit_cast<double>(v); }
inline Value num(double d) { return d != d ? VALUE_NAN : std::bit_cast<Value>(d); }
inline Value number_value(std::uint64_t n) { return num(static_cast<double>(n)); }
inline std::uint32_t value_u32(Value v) {
  double d = dbl(v);
  return d >= 0 && d < 4294967296.0 ? static_cast<std::uint32_t>(d) : 0;
}
// The inline string word of up to five bytes (property names compare as words).
inline Value name_word(const std::uint8_t* p, std::size_t n) {
  Value v = 0;
  if (n <= 4) {
    v = n;
    for (std::size_t i = 0; i < n; ++i) v |= Value{p[i]} << (8 * (i + 1));
    return v | (Value{TAG_STR_SHORT} << 48);
  }
  for (std::size_t i = 0; i < 5; ++i) v |= Value{p[i]} << (8 * i);
  return v | (Value{TAG_STR_FIVE} << 48);
}
inline bool inline_name(Value v) {
  std::uint16_t t = value_tag(v);
  return t == TAG_STR_SHORT || t == TAG_STR_FIVE;
}

void out_of_memory(Engine* e) { set_error(e, OUT_OF_MEMORY, "Out of memory!"); }

// ---- local-name filter ----------------------------------------------------------
// Scope objects never become script values, so a name enters a scope other
// than the global object only through a declaration (CREATE) or a parameter
// (SET_ARG). A name those never saw is looked up in the global object alone.

inline std::uint32_t mix_hash(std::uint64_t h) { return static_cast<std::uint32_t>((h * 0x9E3779B97F4A7C15ULL) >> 52); }

// Names of more than five bytes hash their length and their first and last
// eight bytes (overlapping for shorter ones): a fixed cost, as the filter
// only needs names to spread, not to differ in every byte.
inline std::uint32_t text_hash(const char* p, std::size_t n) {
  std::uint64_t head = 0, tail = 0;
  if (n >= 8) {
    std::memcpy(&head, p, 8);
    std::memcpy(&tail, p + n - 8, 8);
  } else {
    std::uint32_t a, b;  // n is 6 or 7 here
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    head = a;
    tail = b;
  }
  return mix_hash(head ^ std::rotl(tail, 29) ^ (std::uint64_t{n} << 56));
}

inline std::uint32_t name_hash(Engine* e, Value name) {
  if (inline_name(name)) return mix_hash(name);
  std::size_t n = 0;
  const char* p = get_string(e, &name, &n);
  return n <= 5 ? mix_hash(inline_string(p ? p : "", n)) : text_hash(p, n);
}

inline void note_hash(Engine* e, std::uint32_t h) { e->run.local_names[h >> 6] |= std::uint64_t{1} << (h & 63); }

inline void note_local_name(Engine* e, Value scope, Value name) {
  if (scope != e->run.global && is_string(name)) note_hash(e, name_hash(e, name));
}

inline bool maybe_local_name(Engine* e, Value name) {
  std::uint32_t h = name_hash(e, name);
  return (e->run.local_names[h >> 6] >> (h & 63)) & 1;
}

}  // namespace

// ---- data stack ----------------------------------------------------------------

Value pop_value(Engine* e) {
  if (e->stacks.data.empty()) {
    replace_error(e, INTERNAL_ERROR, "stack underflow");
    return VALUE_UNDEFINED;
  }
  return e->stacks.data.pop();
}

bool push_value(Engine* e, Value v) {
  if (e->stacks.data.push(e, v)) return true;
  out_of_memory(e);
  return false;
}

// ---- scopes and frames -----------------------------------------------------------

namespace {

// Pops the scope stack down to `depth`. The scopes left go straight back to
// their arenas: a scope never becomes a script value, so once it is off the
// stack nothing refers to it, and a call's garbage costs no collection. With
// a debug hook attached they wait for the collector instead: a debugger may
// still hold the scopes it showed.
inline void leave_scopes(Engine* e, std::uint32_t depth) {
  PodStack<Value>& scopes = e->stacks.scopes;
  if (!e->host.debug) {
    for (std::uint32_t i = scopes.size(); i-- > depth;) {
      Value scope = scopes[i];
      if (value_tag(scope) == TAG_OBJECT && scope != e->run.global) release_object_cell(e, object_cell(scope));
    }
  }
  scopes.truncate(depth);
}

// Pops the receiver pushed by ARGS and pushes a CallFrame for a call whose
// callee sits at data-stack index depth-1; the receiver becomes `this`.
// False (OUT_OF_MEMORY set) when the call stack cannot grow.
inline bool push_frame(Engine* e, std::uint32_t return_offset, std::uint32_t depth) {
  PodStack<Value>& calls = e->stacks.calls;
  if (calls.capacity() - calls.size() >= CALL_FRAME_VALUES && !e->stacks.args.empty()) {
    Value* f = calls.extend(CALL_FRAME_VALUES);
    f[FRAME_THIS] = e->run.this_value;
    f[FRAME_RETURN] = frame_word(return_offset);
    f[FRAME_SCOPES] = frame_word(e->stacks.scopes.size());
    f[FRAME_LOOPS] = frame_word(e->stacks.loops.size());
    f[FRAME_DEPTH] = frame_word(depth);
    e->run.this_value = e->stacks.args.pop();
    return true;
  }
  Value frame[CALL_FRAME_VALUES];
  frame[FRAME_THIS] = e->run.this_value;
  frame[FRAME_RETURN] = frame_word(return_offset);
  frame[FRAME_SCOPES] = frame_word(e->stacks.scopes.size());
  frame[FRAME_LOOPS] = frame_word(e->stacks.loops.size());
  frame[FRAME_DEPTH] = frame_word(depth);
  if (!e->stacks.calls.append(e, frame, CALL_FRAME_VALUES)) {
    out_of_memory(e);
    return false;
  }
  e->run.this_value = e->stacks.args.empty() ? VALUE_UNDEFINED : e->stacks.args.pop();
  return true;
}

// Pops the top CallFrame, restores `this` and the scope, loop and data stacks,
// and returns the frame's return offset.
inline std::uint32_t restore_frame(Engine* e) {
  if (e->stacks.calls.size() < CALL_FRAME_VALUES) return HOST_CALL_RETURN;
  e->stacks.calls.drop(CALL_FRAME_VALUES);
  const Value* f = e->stacks.calls.end();
  e->run.this_value = f[FRAME_THIS];
  leave_scopes(e, frame_u32(f[FRAME_SCOPES]));
  e->stacks.loops.truncate(frame_u32(f[FRAME_LOOPS]));
  e->stacks.data.truncate(frame_u32(f[FRAME_DEPTH]));
  return frame_u32(f[FRAME_RETURN]);
}

// Sets the error for a call that would nest deeper than the host allows;
// true when the call may proceed.
inline bool check_call_depth(Engine* e) {
  int limit = e->host.max_call_depth;
  if (limit > 0 && e->stacks.calls.size() / CALL_FRAME_VALUES >= static_cast<std::uint32_t>(limit)) {
    replace_error(e, OUT_OF_MEMORY, "call stack overflow: more than %d nested calls", limit);
    return false;
  }
  return true;
}

// A native that runs out of C++ library memory ends the run cleanly. Its
// result slot (the callee's, below the arguments) starts undefined, so a
// native that never calls set_return yields undefined.
void call_native(Engine* e, Value f) {
  e->stacks.data.data()[frame_u32(e->stacks.calls.top()) - 1] = VALUE_UNDEFINED;
  try {
    reinterpret_cast<NativeFunction>(static_cast<std::uintptr_t>(value_payload(f)))(e);
  } catch (const std::bad_alloc&) {
    set_error(e, OUT_OF_MEMORY, "Out of memory!");
  }
}

}  // namespace

bool foreign_callable(Engine* e, Value f) {
  return e->foreign.natives.count(static_cast<std::uintptr_t>(value_payload(f))) != 0;
}

bool cancel_requested(Engine* e) {
  const std::atomic<bool>* cancel = e->host.cancel;
  if (!cancel || !cancel->load(std::memory_order_relaxed)) return false;
  replace_error(e, USER_CANCELED, "User canceled");
  return true;
}

// ---- names ---------------------------------------------------------------------

Value find_scope(Engine* e, Value name) {
  PropertyCell* cell;
  return find_scope_cell(e, name, &cell);
}

namespace {

// The global object's cell for a name of more than five bytes, through the
// hints: the index of a long list costs a hash of the text and a compare.
PropertyCell* find_global_long(Engine* e, Value name) {
  ExecutionState::GlobalHint& hint = e->run.global_hints[mix_hash(name) % std::size(e->run.global_hints)];
  if (hint.name == name && hint.epoch == e->run.global_epoch && hint.cell->name == name) return hint.cell;
  std::size_t length = 0;
  const char* text = get_string(e, &name, &length);
  PropertyCell* cell = text ? find_property(e, e->run.global, text, length) : nullptr;
  if (cell) hint = {name, cell, e->run.global_epoch};
  return cell;
}

// The rarer ways of find_variable, kept out of its body so that the common
// one (a short name found in a scope) stays a short loop without the
// register saving these calls would bring: names of more than five bytes,
// and the error for a name found nowhere.
[[gnu::noinline]] Value find_scope_text(Engine* e, Value name, PropertyCell** cell, std::uint32_t n) {
  const Value* scopes = e->stacks.scopes.data();
  if (e->run.literals_interned) {
    // A scope's names were all declared by code, from its literals, which
    // are one value per text: compare values, not texts. Only the global
    // object also holds names the host made.
    for (std::uint32_t i = n; i-- > 1;) {
      for (PropertyCell* p = cell_first(object_cell(scopes[i])); p; p = cell_next(p)) {
        if (p->name == name) {
          *cell = p;
          return scopes[i];
        }
      }
    }
    if ((*cell = find_global_long(e, name))) return scopes[0];
    return VALUE_UNDEFINED;
  }
  std::size_t len = 0;
  const char* text = get_string(e, &name, &len);
  for (std::uint32_t i = n; text && i-- > 0;) {
    if ((*cell = find_property(e, scopes[i], text, len))) return scopes[i];
  }
  return VALUE_UNDEFINED;
}

[[gnu::noinline, gnu::cold]] Value name_not_defined(Engine* e, Value name) {
  std::size_t len = 0;
  const char* text = get_string(e, &name, &len);
  replace_error(e, REFERENCE_ERROR, "[%.*s] is not defined", static_cast<int>(len), text ? text : "");
  return VALUE_UNDEFINED;
}

// Where a name was found: its scope and its cell (both set, or the error).
struct Variable {
  Value scope;
  PropertyCell* cell;
};

// The innermost scope holding a name. Inlined into the run loop's variable
// reads: the common case (a short name in one of the first few scopes) is
// a short walk whose call overhead would cost as much as the walk itself.
[[gnu::always_inline]] inline Variable find_variable(Engine* e, Value name) {
  const Value* scopes = e->stacks.scopes.data();
  std::uint32_t n = e->stacks.scopes.size();
  // Only the global object, always the first scope, can hold a name no
  // scope ever declared.
  CORVANE_ASSERT(n > 0 && scopes[0] == e->run.global);
  if (n > 1 && !maybe_local_name(e, name)) n = 1;
  PropertyCell* cell = nullptr;
  if (inline_name(name)) [[likely]] {
    // Names of up to five bytes compare as one word.
    for (std::uint32_t i = n; i-- > 0;) {
      // Only NEW_SCOPE and the engine's creation push here: always objects.
      if ((cell = find_word_cell(e, object_cell(scopes[i]), name))) return {scopes[i], cell};
    }
  } else {
    Value scope = find_scope_text(e, name, &cell, n);
    if (cell) return {scope, cell};
  }
  return {name_not_defined(e, name), nullptr};
}

}  // namespace

Value find_scope_cell(Engine* e, Value name, PropertyCell** cell) {
  Variable v = find_variable(e, name);
  *cell = v.cell;
  return v.scope;
}

// ---- stack trace -----------------------------------------------------------------

namespace {

void append_trace_line(std::string& trace, Engine* e, std::uint32_t offset) {
  if (trace.size() >= MAX_TRACE_LENGTH) return;
  const char* file = file_name_of_offset(e, offset);
  if (!file) {
    std::fprintf(stderr, "ERROR during stack trace generation: wrong bcode offset %d\r\n", static_cast<int>(offset));
    file = "<unknown-filename>";
  }
  char line[64];
  std::snprintf(line, sizeof line, ":%d\r\n", line_of_offset(e, offset));
  trace += "  at ";
  trace += file;
  trace += line;
}

}  // namespace

void build_stack_trace(Engine* e, std::uint32_t offset) {
  // The first trace line of an error is where it arose: a debugger may stop
  // there (here rather than in the run loop, which then stays as it was).
  if (e->host.debug && e->error.trace.empty() && e->error.code != USER_CANCELED) e->host.debug->on_error(e, offset);
  std::string& trace = e->error.trace;
  append_trace_line(trace, e, offset);
  const Value* frames = e->stacks.calls.data();
  for (std::uint32_t n = e->stacks.calls.size(); n >= CALL_FRAME_VALUES; n -= CALL_FRAME_VALUES) {
    std::uint32_t r = frame_u32(frames[n - CALL_FRAME_VALUES + FRAME_RETURN]);
    if (r != HOST_CALL_RETURN) append_trace_line(trace, e, r);
  }
}

// ---- property access -----------------------------------------------------------------

namespace {


// GET: built-in members first (string, then apply/toFixed/foreign bytes,
// then array and Bytes members), then own properties through "__p".
Value get_member(Engine* e, Value obj, Value key) {
  std::uint16_t tag = value_tag(obj);
  if (tag == TAG_OBJECT && inline_name(key) && key != APPLY_WORD) {
    if (PropertyCell* p = find_word_cell(e, object_cell(obj), key)) return p->value;
    return get_with_prototype(e, obj, key);
  }
  if (tag == TAG_ARRAY && is_number(key)) {
    double d = get_double(key);
    if (d >= 0 && d < 9007199254740992.0 && d == static_cast<double>(static_cast<std::uint64_t>(d))) {
      char buf[24];
      std::size_t n = index_text(static_cast<std::uint64_t>(d), buf);
      if (PropertyCell* p = find_property(e, obj, buf, n)) return p->value;
      return get_with_prototype(e, obj, key);
    }
  }
  KeyText name;
  if (!to_key_string(e, &key, &name)) return VALUE_UNDEFINED;
  Value out = VALUE_UNDEFINED;
  if (is_string(obj)) {
    if (string_member(e, &obj, name.data, name.length, &out)) return out;
  } else {
    // On objects and arrays the only such member is "apply".
    bool object_like = tag == TAG_OBJECT || tag == TAG_ARRAY;
    if ((!object_like || (name.length == 5 && std::memcmp(name.data, "apply", 5) == 0)) &&
        global_member(e, obj, name.data, name.length, &out))
      return out;
    if (tag == TAG_ARRAY && array_member(e, obj, name.data, name.length, &out)) return out;
    if (tag == TAG_BYTES_OWNED && bytes_member(e, &obj, name.data, name.length, &out))
      return out;
    if (e->error.code) return VALUE_UNDEFINED;
    if (tag == TAG_OBJECT || tag == TAG_ARRAY) return get_with_prototype(e, obj, key);
  }
  if (e->error.code) return VALUE_UNDEFINED;
  set_error(e, TYPE_ERROR, "type error");
  return VALUE_UNDEFINED;
}

// The own property of a scope object named by an inline string word.
inline PropertyCell* find_word(Engine* e, Value obj, Value word) {
  return find_word_cell(e, object_cell(obj), word);
}

// The cell of a plain object named by the very value `key`, a string of
// more than five bytes, without comparing texts: names that came from the
// same literal are one value. Null when not found so; the caller then takes
// the general way, which also compares texts.
inline PropertyCell* find_same_name(Engine* e, Value obj, Value key) {
  if (obj == e->run.global) return find_global_long(e, key);
  int steps = NAME_INDEX_WALK;
  for (PropertyCell* p = cell_first(object_cell(obj)); p && steps-- > 0; p = cell_next(p))
    if (p->name == key) return p;
  return nullptr;
}

// The cell an assignment or increment of obj[key] may update in place: a
// plain object's own property by a string name.
inline PropertyCell* assignable_cell(Engine* e, Value obj, Value key) {
  if (value_tag(obj) != TAG_OBJECT) return nullptr;
  if (inline_name(key)) return find_word(e, obj, key);
  return value_tag(key) == TAG_STR_OWNED ? find_same_name(e, obj, key) : nullptr;
}

// Declares a name the object does not have yet (declarations and
// parameters): what set_property_named does for an inline name on a plain
// object, without looking for the name again.
inline void add_word_property(Engine* e, ObjectCell* o, Value word, Value v) {
  if (PropertyCell* fresh = alloc_property_cell(e)) {
    fresh->name = word;
    fresh->value = v;
    link_property(e, o, fresh);
  }
}

}  // namespace

// ---- the run loop -----------------------------------------------------------------------

namespace {

// Reads one varint operand at *pos. Code comes only from this engine's
// compiler, which writes whole operands: a compiled unit never ends inside one, and a
// jump, call or return always lands on code.
inline std::uint64_t read_operand(const std::uint8_t* code, [[maybe_unused]] std::uint32_t length,
                                  std::uint32_t* pos) {
  std::uint32_t p = *pos;
  CORVANE_ASSERT(p < length);
  if (code[p] < 0x80) {
    *pos = p + 1;
    return code[p];
  }
  std::uint64_t out = 0;
  int used = decode_long_operand(code + p, length - p, &out);
  CORVANE_ASSERT(used);
  *pos = p + static_cast<std::uint32_t>(used);
  return out;
}

// The loop-stack depth below which the running function may not break.
std::uint32_t loop_floor(Engine* e, std::uint32_t run_floor) {
  std::uint32_t n = e->stacks.calls.size();
  std::uint32_t floor = 0;
  if (n >= CALL_FRAME_VALUES) floor = frame_u32(e->stacks.calls.data()[n - CALL_FRAME_VALUES + FRAME_LOOPS]);
  return floor > run_floor ? floor : run_floor;
}

// A literal of more than five bytes is made once per text: later runs of
// the same instruction (at absolute offset `at`) and every other instruction
// with the same text share it.
[[gnu::noinline]] Value literal_string(Engine* e, std::uint32_t at, const std::uint8_t* text, std::uint64_t n) {
  ExecutionState::LiteralHint& hint = e->run.literal_hints[at % std::size(e->run.literal_hints)];
  if (hint.at == at) return e->run.literals.data()[hint.slot];
  auto it = e->run.literal_slots.find(at);
  if (it != e->run.literal_slots.end()) {
    hint = {at, it->second};
    return e->run.literals.data()[it->second];
  }
  const std::string_view view(reinterpret_cast<const char*>(text), n);
  auto same_text = e->run.literal_texts.find(std::string(view));
  if (same_text != e->run.literal_texts.end()) {
    e->run.literal_slots.emplace(at, same_text->second);
    hint = {at, same_text->second};
    return e->run.literals.data()[same_text->second];
  }
  Value s = make_string(e, view);
  if (value_tag(s) == TAG_STR_OWNED && e->run.literals.push(e, s)) {
    // The text first: should the map of offsets then fail, the next run of
    // this instruction still finds the one value for its text.
    const std::uint32_t slot = e->run.literals.size() - 1;
    e->run.literal_texts.emplace(view, slot);
    e->run.literal_slots.emplace(at, slot);
  } else {
    e->run.literals_interned = false;
  }
  return s;
}

// How the code bytes of a name of n <= 5 bytes become its inline string
// word. The code holds the length byte and the text back to back, which is
// the inline string layout: one 8-byte load and a mask make the word. By
// table rather than by branches: the length varies from site to site, and a
// mispredicted branch costs more than the whole load.
struct WordLayout {
  std::uint8_t back;  // 1: the word starts at the length byte
  Value mask;
  Value tag;
};
constexpr WordLayout WORD_LAYOUTS[6] = {
    {1, 0xff, Value{TAG_STR_SHORT} << 48},         {1, 0xffff, Value{TAG_STR_SHORT} << 48},
    {1, 0xffffff, Value{TAG_STR_SHORT} << 48},     {1, 0xffffffff, Value{TAG_STR_SHORT} << 48},
    {1, 0xffffffffff, Value{TAG_STR_SHORT} << 48}, {0, 0xffffffffff, Value{TAG_STR_FIVE} << 48}};

// The string a text operand of n bytes at pos makes.
inline Value operand_string(Engine* e, const CodePart& part, std::uint32_t pos, std::uint64_t n,
                            std::uint32_t op_pos) {
  const std::uint8_t* code = part.bytes;
  if (n <= 5 && pos + 7 < part.length) {
    const WordLayout& l = WORD_LAYOUTS[n];
    Value raw;
    std::memcpy(&raw, code + pos - l.back, 8);
    return (raw & l.mask) | l.tag;
  }
  if (n <= 5) return name_word(code + pos, n);
  return literal_string(e, part.start + op_pos, code + pos, n);
}

// Reads a text operand (a varint length, then the bytes) at *pos and makes
// its string. A name of up to five bytes, the usual operand, has a one-byte
// length and takes the short way.
inline Value read_text_operand(Engine* e, const CodePart& part, std::uint32_t* pos, std::uint32_t op_pos) {
  const std::uint32_t p = *pos;
  const std::uint32_t n = part.bytes[p];
  if (n <= 5 && p + 9 <= part.length) [[likely]] {
    const WordLayout& l = WORD_LAYOUTS[n];
    Value raw;
    std::memcpy(&raw, part.bytes + p + 1 - l.back, 8);
    *pos = p + 1 + n;
    return (raw & l.mask) | l.tag;
  }
  const std::uint64_t length = read_operand(part.bytes, part.length, pos);
  CORVANE_ASSERT(length <= part.length - *pos);
  Value v = operand_string(e, part, *pos, length, op_pos);
  *pos += static_cast<std::uint32_t>(length);
  return v;
}

// Hands the next instruction to the attached debug hook.
[[gnu::noinline, gnu::cold]] void debug_step(Engine* e, std::uint32_t offset) {
  e->host.debug->on_instruction(e, offset);
}

}  // namespace

int run_interpreter(Engine* e, std::uint32_t start_offset, Value* result) {
  const std::uint32_t saved_data = e->stacks.data.size();
  const std::uint32_t saved_call = e->stacks.calls.size();
  const std::uint32_t saved_args = e->stacks.args.size();
  const std::uint32_t saved_scopes = e->stacks.scopes.size();
  const std::uint32_t saved_loops = e->stacks.loops.size();
  const Value saved_this = e->run.this_value;

  replace_error(e, NO_ERROR, nullptr);
  e->error.trace.clear();

  // The part is copied: the table of parts may move when a native function
  // compiles more code, the part's bytes never do.
  CodePart part{};
  if (const CodePart* p = find_part(e, start_offset)) part = *p;
  if (!part.bytes) {
    replace_error(e, INTERNAL_ERROR, "no code at offset %u", start_offset);
    if (result) *result = VALUE_UNDEFINED;
    return e->error.code;
  }
  if (e->run.depth >= MAX_NESTED_RUNS) {
    replace_error(e, OUT_OF_MEMORY, "call stack overflow: more than %u nested host calls", MAX_NESTED_RUNS);
    if (result) *result = VALUE_UNDEFINED;
    return e->error.code;
  }
  ++e->run.depth;

  const std::uint8_t* code = part.bytes;
  std::uint32_t length = part.length;
  std::uint32_t pos = start_offset - part.start;
  int prev_op = NO_OPCODE;
  PropertyCell* found = nullptr;  // the cell of the last FIND_SCOPE
  // With a debug hook every instruction takes the slow path at the top of
  // the loop, which hands it to the hook (ENGINE_STEPPING).
  const bool stepping = (e->heap.flags & ENGINE_STEPPING) != 0;
  int budget = CANCEL_POLL_INTERVAL;
  const std::atomic<bool>* cancel = e->host.cancel;
  PodStack<Value>* ds = &e->stacks.data;

// Switches to the compiled unit holding an absolute offset.
#define ENTER(offset_expr)                                                  \
  do {                                                                      \
    std::uint32_t target_ = (offset_expr);                                  \
    if (target_ >= part.start && target_ - part.start < length) {           \
      pos = target_ - part.start;                                           \
    } else {                                                                \
      const CodePart* p_ = find_part(e, target_);                           \
      CORVANE_ASSERT(p_);                                                   \
      part = *p_;                                                           \
      code = part.bytes;                                                    \
      length = part.length;                                                 \
      pos = target_ - part.start;                                           \
    }                                                                       \
  } while (0)
#define OPERAND(var) const std::uint64_t var = read_operand(code, length, &pos)
// A varint length and that many bytes of text, made into a string.
#define TEXT_OPERAND(var) const Value var = read_text_operand(e, part, &pos, op_pos)
#define PUSH(v)                                                             \
  do {                                                                      \
    if (!ds->push(e, (v))) out_of_memory(e);                                \
  } while (0)
#define DS_COUNT() (ds->size())
#define DS_AT(i) ((*ds)[i])
#define DS_TOP() (ds->end()[-1])

  std::uint32_t op_pos = 0;
  int op = NO_OPCODE;
  // Offset of the byte before the instruction's last byte, for the trace.
  std::uint32_t trace_offset = 0;
  bool done = false;
  // Threaded dispatch: each handler ends by jumping straight to the next
  // one's, so each has its own indirect branch to predict. Every byte has an
  // entry, so the opcode needs no bounds check; bytes past the list go to
  // the switch, which reports them.
#define CORVANE_OPCODE_LABEL(name, number) &&L_##name,
#define G1 &&op_generic,
#define G8 G1 G1 G1 G1 G1 G1 G1 G1
#define G64 G8 G8 G8 G8 G8 G8 G8 G8
  static void* const dispatch[] = {CORVANE_OPCODES(CORVANE_OPCODE_LABEL) G64 G64 G64 G8 G8 G1 G1 G1 G1 G1 G1 G1};
#undef G64
#undef G8
#undef G1
#undef CORVANE_OPCODE_LABEL
  static_assert(sizeof dispatch / sizeof *dispatch == 256, "one entry per byte: add or drop op_generic entries");
  // The fast way to the next instruction. An error, a collection request or
  // a debug hook send it the slow way, through the top of the loop; so do
  // calls and loop turns once every CANCEL_POLL_INTERVAL (see POLL). The
  // compiler ends every unit with EXIT, so the next byte is always code.
#define DISPATCH()                                                                              \
  do {                                                                                          \
    if (e->error.code | e->heap.flags) break;                                                   \
    CORVANE_ASSERT(pos < length);                                                               \
    prev_op = op;                                                                               \
    op_pos = pos;                                                                               \
    op = code[pos++];                                                                           \
    goto* dispatch[op];                                                                         \
  } while (0)
// An assignment or increment used as a statement: the DROP that follows it
// is done here, without a dispatch of its own. Not while a hook sees every
// instruction.
#define DROP_UNREAD_VALUE()                                                                     \
  do {                                                                                          \
    if (code[pos] == DROP && !stepping) {                                                       \
      ++pos;                                                                                    \
      ds->drop();                                                                               \
    }                                                                                           \
  } while (0)
// Counts a call or a loop turn; the last of an interval goes the slow way.
#define POLL()                                                                                  \
  do {                                                                                          \
    if (--budget <= 0) break;                                                                   \
    DISPATCH();                                                                                 \
  } while (0)

  while (pos < length) {
    if (e->heap.flags & ENGINE_COLLECT_REQUESTED) collect_if_requested_slow(e);
    if (stepping) debug_step(e, part.start + pos);
    if (stepping || budget <= 0) {
      budget = CANCEL_POLL_INTERVAL;
      if (cancel && cancel->load(std::memory_order_relaxed)) {
        replace_error(e, USER_CANCELED, "User canceled");
        build_stack_trace(e, part.start + pos);
        break;
      }
    }
    op_pos = pos;
    op = code[pos++];
    trace_offset = 0;

  op_generic:
    switch (op) {
      case NOP: L_NOP:
        DISPATCH();
        break;
      case DROP: L_DROP:
        if (ds->empty()) replace_error(e, INTERNAL_ERROR, "stack underflow");
        else ds->drop();
        DISPATCH();
        break;
      case DUP: L_DUP:
        PUSH(!ds->empty() ? DS_TOP() : VALUE_UNDEFINED);
        DISPATCH();
        break;
      case SWAP: L_SWAP: {
        if (ds->size() < 2) {
          replace_error(e, INTERNAL_ERROR, "stack underflow");
          break;
        }
        Value* top = &DS_TOP();
        Value a = top[0];
        top[0] = top[-1];
        top[-1] = a;
        DISPATCH();
        break;
      }
      case JMP: L_JMP: {
        OPERAND(d);
        pos += static_cast<std::uint32_t>(d);
        DISPATCH();
        break;
      }
      case JMP_NEUTRAL_TRUE: L_JMP_NEUTRAL_TRUE: {
        OPERAND(d);
        if (ds->empty()) {
          replace_error(e, INTERNAL_ERROR, "stack underflow");
          break;
        }
        if (is_truthy(e, DS_TOP())) pos += static_cast<std::uint32_t>(d);
        DISPATCH();
        break;
      }
      case JMP_NEUTRAL_FALSE: L_JMP_NEUTRAL_FALSE: {
        OPERAND(d);
        if (ds->empty()) {
          replace_error(e, INTERNAL_ERROR, "stack underflow");
          break;
        }
        if (!is_truthy(e, DS_TOP())) pos += static_cast<std::uint32_t>(d);
        DISPATCH();
        break;
      }
      case JMP_FALSE: L_JMP_FALSE: {
        OPERAND(d);
        Value v = pop_value(e);
        bool truthy;
        if (v == VALUE_TRUE) truthy = true;
        else if (v == VALUE_FALSE) truthy = false;
        else truthy = is_truthy(e, v);
        if (!truthy) {
          PUSH(VALUE_UNDEFINED);
          pos += static_cast<std::uint32_t>(d);
        }
        DISPATCH();
        break;
      }
      case FIND_SCOPE: L_FIND_SCOPE: {
        if (ds->empty()) {
          replace_error(e, INTERNAL_ERROR, "stack underflow");
          break;
        }
        Variable var = find_variable(e, DS_TOP());
        found = var.cell;
        PUSH(var.scope);
        DISPATCH();
        break;
      }
      case PUSH_SCOPE: L_PUSH_SCOPE: {
        std::uint32_t n = e->stacks.scopes.size();
        PUSH(n ? e->stacks.scopes.data()[n - 1] : VALUE_UNDEFINED);
        DISPATCH();
        break;
      }
      case PUSH_STR: L_PUSH_STR: {
        TEXT_OPERAND(s);
        PUSH(s);
        DISPATCH();
        break;
      }
      case GET_VAR: L_GET_VAR: {
        TEXT_OPERAND(name);
        if (e->error.code) break;
        Variable var = find_variable(e, name);
        if (!var.cell) break;
        // "apply" is the built-in member even on a scope.
        Value v = name != APPLY_WORD ? var.cell->value : get_member(e, var.scope, name);
        // Not needed by ARGS, which looks at the previous opcode, but a
        // receiver left here would keep its object from the collector.
        e->run.pending_this = VALUE_UNDEFINED;
        PUSH(v);
        DISPATCH();
        break;
      }
      case PUSH_TRUE: L_PUSH_TRUE:
        PUSH(VALUE_TRUE);
        DISPATCH();
        break;
      case PUSH_FALSE: L_PUSH_FALSE:
        PUSH(VALUE_FALSE);
        DISPATCH();
        break;
      case PUSH_INT: L_PUSH_INT: {
        OPERAND(v);
        PUSH(num(static_cast<double>(static_cast<std::int64_t>(v))));
        DISPATCH();
        break;
      }
      case PUSH_DBL: L_PUSH_DBL: {
        OPERAND(n);
        CORVANE_ASSERT(n <= length - pos);
        double d = 0;
        read_number(reinterpret_cast<const char*>(code + pos), n, &d);
        pos += static_cast<std::uint32_t>(n);
        PUSH(make_number(d));
        break;
      }
      case PUSH_NULL: L_PUSH_NULL:
        PUSH(VALUE_NULL);
        DISPATCH();
        break;
      case PUSH_UNDEF: L_PUSH_UNDEF:
        PUSH(VALUE_UNDEFINED);
        DISPATCH();
        break;
      case PUSH_OBJ: L_PUSH_OBJ:
      case PUSH_ARRAY: L_PUSH_ARRAY: {
        Value v = op == PUSH_OBJ ? make_object(e) : make_array(e);
        if (v == VALUE_UNDEFINED && !e->error.code) out_of_memory(e);
        PUSH(v);
        DISPATCH();
        break;
      }
      case PUSH_FUNC: L_PUSH_FUNC: {
        OPERAND(d);
        std::uint64_t here = std::uint64_t{part.start} + op_pos;
        CORVANE_ASSERT(d <= here);
        PUSH(make_tagged(TAG_FUNCTION, here - d));
        DISPATCH();
        break;
      }
      case PUSH_THIS: L_PUSH_THIS:
        PUSH(e->run.this_value);
        DISPATCH();
        break;
      case GET: L_GET: {
        if (ds->size() < 2) {
          replace_error(e, INTERNAL_ERROR, "stack underflow");
          break;
        }
        Value obj = DS_TOP();
        Value key = (&DS_TOP())[-1];
        ds->drop();
        // A variable read: FIND_SCOPE just found the cell ("apply" excepted,
        // the built-in member hides it even on a scope).
        Value v = (prev_op == FIND_SCOPE && found && key != APPLY_WORD) ? found->value : get_member(e, obj, key);
        DS_TOP() = v;
        e->run.pending_this = prev_op == FIND_SCOPE ? VALUE_UNDEFINED : obj;
        DISPATCH();
        break;
      }
      case CREATE: L_CREATE: {
        Value obj = pop_value(e);
        Value key = pop_value(e);
        if (e->error.code) break;
        if (!is_object(obj)) break;
        note_local_name(e, obj, key);
        if (inline_name(key) && value_tag(obj) == TAG_OBJECT) {
          if (!find_word(e, obj, key)) add_word_property(e, object_cell(obj), key, VALUE_UNDEFINED);
        } else if (!find_property_by_key(e, obj, key) && !e->error.code) {
          set_property_value(e, obj, key, VALUE_UNDEFINED);
        }
        DISPATCH();
        break;
      }
      case EXPR: L_EXPR: {
        CORVANE_ASSERT(pos < length);
        const int x = code[pos++];
        // Numbers on both sides take the short way; everything else goes
        // through the full operator with its typing rules.
        if (ds->size() >= 2) {
          Value* top = &DS_TOP();
          Value a = top[-1], b = top[0];
          if (!is_tagged(a) && !is_tagged(b)) {
            double x1 = dbl(a), y1 = dbl(b);
            bool handled = true;
            Value r = 0;
            switch (x) {
              case TK_PLUS: r = num(x1 + y1); break;
              case TK_MINUS: r = num(x1 - y1); break;
              case TK_STAR: r = num(x1 * y1); break;
              case TK_LT: r = x1 < y1 ? VALUE_TRUE : VALUE_FALSE; break;
              case TK_GT: r = x1 > y1 ? VALUE_TRUE : VALUE_FALSE; break;
              case TK_LE: r = x1 <= y1 ? VALUE_TRUE : VALUE_FALSE; break;
              case TK_GE: r = x1 >= y1 ? VALUE_TRUE : VALUE_FALSE; break;
              // Equal bits are equal numbers, except NaN, which equals nothing.
              case TK_EQ: case TK_STRICT_EQ: r = (a == b && a != VALUE_NAN) ? VALUE_TRUE : VALUE_FALSE; break;
              case TK_NE: case TK_STRICT_NE: r = (a == b && a != VALUE_NAN) ? VALUE_FALSE : VALUE_TRUE; break;
              case TK_SLASH: case TK_PERCENT: case TK_AMP: case TK_PIPE: case TK_CARET:
              case TK_SHL: case TK_SHR: case TK_USHR:
                r = num(numeric_op(x1, y1, x));
                break;
              default: handled = false; break;
            }
            if (handled) {
              if ((r == VALUE_TRUE || r == VALUE_FALSE) && code[pos] == JMP_FALSE && !stepping) {
                // A test straight followed by its jump (if, while, for) in one step.
                ++pos;
                const std::uint64_t d = read_operand(code, length, &pos);
                if (r == VALUE_TRUE) {
                  ds->drop(2);
                } else {
                  top[-1] = VALUE_UNDEFINED;
                  ds->drop();
                  pos += static_cast<std::uint32_t>(d);
                }
                DISPATCH();
                break;
              }
              top[-1] = r;
              ds->drop();
              DISPATCH();
              break;
            }
          }
        }
        // x++ / x += n on a variable holding a number: update the cell in place.
        if ((x == TK_POST_INC || x == TK_INC || x == TK_POST_DEC || x == TK_DEC) && ds->size() >= 2) {
          Value* top = &DS_TOP();
          Value obj = top[0], key = top[-1];
          {
            PropertyCell* cell = assignable_cell(e, obj, key);
            if (cell && !is_tagged(cell->value)) {
              Value old = cell->value;
              double d = dbl(old);
              cell->value = num((x == TK_POST_INC || x == TK_INC) ? d + 1 : d - 1);
              top[-1] = (x == TK_POST_INC || x == TK_POST_DEC) ? old : cell->value;
              ds->drop();
              DROP_UNREAD_VALUE();
              DISPATCH();
              break;
            }
          }
        }
        if (x == TK_ASSIGN && ds->size() >= 3) {
          Value* top = &DS_TOP();
          Value obj = top[-1], key = top[-2];
          {
            if (PropertyCell* cell = assignable_cell(e, obj, key)) {
              cell->value = top[0];
              top[-2] = top[0];
              ds->drop(2);
              DROP_UNREAD_VALUE();
              DISPATCH();
              break;
            }
          }
        }
        execute_operator(e, x);
        DISPATCH();
        break;
      }
      case APPEND: L_APPEND: {
        Value v = pop_value(e);
        Value target = pop_value(e);
        if (e->error.code) break;
        if (!is_object(target)) {
          replace_error(e, TYPE_ERROR, "append to non-array");
          break;
        }
        array_append(e, target, v);
        DISPATCH();
        break;
      }
      case SET_ARG: L_SET_ARG: {
        OPERAND(i);
        TEXT_OPERAND(name);
        if (e->error.code) break;
        Value arg = VALUE_UNDEFINED;
        std::uint32_t calls = e->stacks.calls.size();
        if (calls >= CALL_FRAME_VALUES) {
          std::uint64_t at = std::uint64_t{frame_u32(e->stacks.calls.data()[calls - 1])} + i;
          if (at < DS_COUNT()) arg = DS_AT(at);
        }
        std::uint32_t scopes = e->stacks.scopes.size();
        if (!scopes) break;
        Value scope = e->stacks.scopes.data()[scopes - 1];
        if (scope != e->run.global) note_hash(e, name_hash(e, name));
        if (inline_name(name) && value_tag(scope) == TAG_OBJECT) {
          // A parameter usually lands in the fresh, empty scope of the call.
          if (PropertyCell* cell = find_word(e, scope, name))
            cell->value = arg;
          else
            add_word_property(e, object_cell(scope), name, arg);
        } else {
          set_property_value(e, scope, name, arg);
        }
        DISPATCH();
        break;
      }
      case NEW_SCOPE: L_NEW_SCOPE: {
        Value scope = make_object(e);
        if (scope == VALUE_UNDEFINED) {
          if (!e->error.code) out_of_memory(e);
          break;
        }
        if (!e->stacks.scopes.push(e, scope)) out_of_memory(e);
        DISPATCH();
        break;
      }
      case DEL_SCOPE: L_DEL_SCOPE:
        if (e->stacks.scopes.empty()) replace_error(e, INTERNAL_ERROR, "scopes underflow");
        else leave_scopes(e, e->stacks.scopes.size() - 1);
        DISPATCH();
        break;
      case CALL: L_CALL: {
        if (e->stacks.args.size() < 2) {
          replace_error(e, INTERNAL_ERROR, "stack underflow");
          break;
        }
        std::uint32_t depth = frame_u32(e->stacks.args.pop());
        if (depth == 0 || depth > DS_COUNT()) {
          replace_error(e, INTERNAL_ERROR, "stack underflow");
          break;
        }
        Value f = DS_AT(depth - 1);
        const std::uint32_t here = part.start + op_pos;
        switch (value_tag(f)) {
          case TAG_FUNCTION:
            if (!check_call_depth(e) || !push_frame(e, here, depth)) break;
            DS_AT(depth - 1) = VALUE_UNDEFINED;
            ENTER(static_cast<std::uint32_t>(value_payload(f)));
            break;
          case TAG_FOREIGN:
            if (!foreign_callable(e, f)) {
              replace_error(e, TYPE_ERROR, "calling non-callable");
              break;
            }
            if (!push_frame(e, here, depth)) break;
            call_native(e, f);
            restore_frame(e);
            break;
          case TAG_STR_SHORT:
          case TAG_STR_FIVE:
          case TAG_STR_OWNED:
          case TAG_STR_FOREIGN:
            // Calling a string yields the string.
            if (push_frame(e, here, depth)) restore_frame(e);
            break;
          default:
            replace_error(e, TYPE_ERROR, "calling non-callable");
            break;
        }
        POLL();
        break;
      }
      case RETURN: L_RETURN: {
        std::uint32_t calls = e->stacks.calls.size();
        // A frame below this run's own belongs to the caller of the run;
        // only a host call's frame may be returned through.
        if (calls < CALL_FRAME_VALUES ||
            (calls <= saved_call &&
             frame_u32(e->stacks.calls[calls - CALL_FRAME_VALUES + FRAME_RETURN]) != HOST_CALL_RETURN)) {
          replace_error(e, INTERNAL_ERROR, "cannot return");
          break;
        }
        std::uint32_t r = restore_frame(e);
        if (r == HOST_CALL_RETURN) {
          done = true;
          break;
        }
        ENTER(r + 1);
        DISPATCH();
        break;
      }
      case LOOP: L_LOOP: {
        OPERAND(b);
        std::uint64_t break_target = pos + b;
        OPERAND(c);
        std::uint64_t continue_target = pos + c;
        Value frame[LOOP_FRAME_VALUES] = {number_value(e->stacks.scopes.size()), number_value(break_target),
                                          number_value(continue_target)};
        if (!e->stacks.loops.append(e, frame, LOOP_FRAME_VALUES)) out_of_memory(e);
        DISPATCH();
        break;
      }
      case BREAK: L_BREAK:
      case CONTINUE: L_CONTINUE: {
        std::uint32_t loops = e->stacks.loops.size();
        // A break in a function may not leave through its caller's loop.
        if (loops < LOOP_FRAME_VALUES || loops - LOOP_FRAME_VALUES < loop_floor(e, saved_loops)) {
          replace_error(e, SYNTAX_ERROR, op == BREAK ? "misplaced 'break'" : "misplaced 'continue'");
          break;
        }
        const Value* frame = e->stacks.loops.data() + loops - LOOP_FRAME_VALUES;
        std::uint32_t scope_depth = value_u32(frame[0]);
        std::uint32_t target = value_u32(frame[op == BREAK ? 1 : 2]);
        leave_scopes(e, scope_depth);
        if (op == BREAK) e->stacks.loops.truncate(loops - LOOP_FRAME_VALUES);
        if (op == CONTINUE && pos < length && code[pos] == CONTINUE) {
          // A continue inside a switch: the compiler doubles it, and the
          // first one only leaves the switch's frame.
          e->stacks.loops.truncate(loops - LOOP_FRAME_VALUES);
          DISPATCH();
          break;
        }
        pos = target;
        POLL();
        break;
      }
      case SETRETVAL: L_SETRETVAL: {
        std::uint32_t calls = e->stacks.calls.size();
        if (calls < CALL_FRAME_VALUES ||
            (calls <= saved_call &&
             frame_u32(e->stacks.calls.data()[calls - CALL_FRAME_VALUES + FRAME_RETURN]) != HOST_CALL_RETURN)) {
          replace_error(e, INTERNAL_ERROR, "cannot return");
          break;
        }
        Value v = pop_value(e);
        std::uint32_t depth = frame_u32(e->stacks.calls.data()[calls - 1]);
        if (depth >= 1 && depth <= DS_COUNT()) DS_AT(depth - 1) = v;
        DISPATCH();
        break;
      }
      case EXIT: L_EXIT:
        done = true;
        break;
      case BCODE_HDR: L_BCODE_HDR:
        CORVANE_ASSERT(std::uint64_t{op_pos} + 9 <= length);
        pos = op_pos + read_u32(code + op_pos + 5) + 1;
        DISPATCH();
        break;
      case ARGS: L_ARGS: {
        if (prev_op != GET) e->run.pending_this = VALUE_UNDEFINED;
        if (!e->stacks.args.push(e, e->run.pending_this) || !e->stacks.args.push(e, frame_word(DS_COUNT())))
          out_of_memory(e);
        DISPATCH();
        break;
      }
      case FOR_IN_NEXT: L_FOR_IN_NEXT: {
        if (DS_COUNT() < 3) {
          replace_error(e, INTERNAL_ERROR, "stack underflow");
          break;
        }
        std::uint32_t n = DS_COUNT();
        Value obj = DS_AT(n - 2);
        if (!is_object(obj)) {
          replace_error(e, TYPE_ERROR, "can't iterate over non-object value");
          break;
        }
        Value iter = DS_AT(n - 1);
        Value k = next_property(e, obj, &iter);
        DS_AT(n - 1) = iter;
        if (k == VALUE_UNDEFINED) break;
        Value name = DS_AT(n - 3);
        Value scope = find_scope(e, name);
        if (e->error.code) break;
        set_property_named(e, scope, name, k);
        DISPATCH();
        break;
      }
      case SWITCH: L_SWITCH: {
        Value v = pop_value(e);
        std::int32_t k = get_int(v);
        OPERAND(default_index);
        OPERAND(count);
        std::uint64_t running = 0, chosen = 0;
        bool matched = false, has_default = false;
        for (std::uint64_t i = 0; i < count; ++i) {
          const std::uint64_t value = read_operand(code, length, &pos);
          const std::uint64_t clause = read_operand(code, length, &pos);
          if (!matched) {
            if (i == default_index) {
              has_default = true;
              chosen = running;
            } else if (static_cast<std::int32_t>(static_cast<std::uint32_t>(value)) == k) {
              matched = true;
              chosen = running;
            }
          }
          running += clause;
        }
        if (matched || has_default) {
          pos += static_cast<std::uint32_t>(chosen);
        } else {
          PUSH(VALUE_UNDEFINED);
          pos += static_cast<std::uint32_t>(running);
        }
        DISPATCH();
        break;
      }
      case JMP_TRUE: L_JMP_TRUE:  // never emitted
      default:
        replace_error(e, INTERNAL_ERROR, "Unknown opcode: %d, off %d+%d", op, static_cast<int>(part.start),
                      static_cast<int>(op_pos));
        trace_offset = part.start + op_pos - 1;
        done = true;
        break;
    }

    if (e->error.code) [[unlikely]] {
      build_stack_trace(e, trace_offset ? trace_offset : part.start + pos - 2);
      break;
    }
    if (done) break;
    prev_op = op;
  }

#undef DISPATCH
#undef DROP_UNREAD_VALUE
#undef POLL
#undef ENTER
#undef OPERAND
#undef TEXT_OPERAND
#undef PUSH
#undef DS_COUNT
#undef DS_AT
#undef DS_TOP

  --e->run.depth;
  if (e->error.code) {
    e->stacks.data.truncate(saved_data);
    e->stacks.calls.truncate(saved_call);
    e->stacks.args.truncate(saved_args);
    e->stacks.scopes.truncate(saved_scopes);
    e->stacks.loops.truncate(saved_loops);
    e->run.this_value = saved_this;
    if (result) *result = VALUE_UNDEFINED;
    return e->error.code;
  }
  Value v = VALUE_UNDEFINED;
  if (!e->stacks.data.empty()) v = e->stacks.data.pop();
  if (result) *result = v;
  return e->error.code;
}

// ---- calls from host code ---------------------------------------------------------------

int call_function(Engine* e, Value* out, Value f, Value self, int argc, const Value* argv) {
  if (out) *out = VALUE_UNDEFINED;
  if (!is_function(f) && !(is_foreign(f) && foreign_callable(e, f)))
    return replace_error(e, TYPE_ERROR, "calling non-callable");
  if (!check_call_depth(e)) return e->error.code;
  if (argc < 0) argc = 0;

  const Value saved_this = e->run.this_value;
  const std::uint32_t saved_data = e->stacks.data.size();
  const std::uint32_t saved_call = e->stacks.calls.size();
  const std::uint32_t saved_args = e->stacks.args.size();

  // argv may point into the data stack itself, which may move as it grows.
  const Value* data = e->stacks.data.data();
  bool inside = argv && data && argv >= data && argv < e->stacks.data.end();
  std::uint32_t argv_index = inside ? static_cast<std::uint32_t>(argv - data) : 0;
  bool ok = push_value(e, f);
  std::uint32_t depth = e->stacks.data.size();
  for (int i = 0; ok && i < argc; ++i) {
    Value a = inside ? e->stacks.data.data()[argv_index + i] : argv[i];
    ok = push_value(e, a);
  }
  ok = ok && e->stacks.args.push(e, self);
  if (ok) ok = push_frame(e, HOST_CALL_RETURN, depth);
  if (!ok) {
    if (!e->error.code) out_of_memory(e);
    e->stacks.data.truncate(saved_data);
    e->stacks.calls.truncate(saved_call);
    e->stacks.args.truncate(saved_args);
    e->run.this_value = saved_this;
    return e->error.code;
  }

  Value result = VALUE_UNDEFINED;
  if (is_foreign(f)) {
    call_native(e, f);
    restore_frame(e);
    result = e->stacks.data.pop();
  } else {
    run_interpreter(e, static_cast<std::uint32_t>(value_payload(f)), &result);
  }
  if (e->error.code) {
    result = VALUE_UNDEFINED;
    if (e->stacks.calls.size() > saved_call) restore_frame(e);
  }
  e->stacks.data.truncate(saved_data);
  e->stacks.calls.truncate(saved_call);
  e->stacks.args.truncate(saved_args);
  e->run.this_value = saved_this;
  if (out) *out = result;
  return e->error.code;
}

}  // namespace corvane

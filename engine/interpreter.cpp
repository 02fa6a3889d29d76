// The run loop: one handler per opcode (vmcase), each ending in a jump
// straight to the next one's (vmbreak); what a handler does beyond a few
// lines is a small inline helper above it, and calls and returns are in
// calls.h. Operands are decoded in place, as the opcode list lays them out.
// The previous opcode is the only look-behind: it lets a method call (GET
// then ARGS) pass its receiver without extra instructions.
#include "engine/interpreter.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/api.h"
#include "engine/bytecode.h"
#include "engine/calls.h"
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
// A previous opcode that is no opcode.
constexpr int NO_OPCODE = -1;

constexpr Value APPLY_WORD = make_tagged(TAG_STR_FIVE, 'a' | ('p' << 8) | ('p' << 16) | (std::uint64_t{'l'} << 24) |
                                                        (std::uint64_t{'y'} << 32));

inline double dbl(Value v) { return std::bit_cast<double>(v); }
inline Value num(double d) { return d != d ? VALUE_NAN : std::bit_cast<Value>(d); }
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

// A long name's text is hashed once per literal: the literal read last,
// the usual name of a variable lookup, brings its hash along.
inline std::uint32_t name_hash(Engine* e, Value name) {
  if (inline_name(name)) return mix_hash(name);
  if (name == e->run.names.hashed_name) return e->run.names.hashed_hash;
  std::size_t n = 0;
  const char* p = get_string(e, &name, &n);
  return n <= 5 ? mix_hash(inline_string(p ? p : "", n)) : text_hash(p, n);
}

inline void note_hash(Engine* e, std::uint32_t h) { note_local_hash(e->run.names, h); }

inline void note_local_name(Engine* e, Value scope, Value name) {
  if (scope != e->run.global && is_string(name)) note_hash(e, name_hash(e, name));
}

inline bool maybe_local_name(Engine* e, Value name) {
  std::uint32_t h = name_hash(e, name);
  return (e->run.names.local_names[h >> 6] >> (h & 63)) & 1;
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

// The rarer ways of find_variable, kept out of its body so that the common
// one (a short name found in a scope) stays a short loop without the
// register saving these calls would bring: names of more than five bytes,
// and the error for a name found nowhere.
[[gnu::noinline]] Value find_scope_text(Engine* e, Value name, PropertyCell** cell, std::uint32_t n) {
  const Value* scopes = e->stacks.scopes.data();
  if (e->run.names.literals_interned) {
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
    if ((*cell = find_global_long(e->run.names, e, name))) return scopes[0];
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
  std::uint64_t index;
  if (tag == TAG_ARRAY && element_number(key, &index)) {
    if (PropertyCell* p = find_element_at(e, obj, index)) return p->value;
    return get_with_prototype(e, obj, key);
  }
  if (is_length_literal(e->run.names, key) && (tag == TAG_ARRAY || is_string(obj))) {
    // The member read most, known without its text.
    std::size_t n = 0;
    if (tag != TAG_ARRAY) get_string(e, &obj, &n);
    return make_number(static_cast<double>(tag == TAG_ARRAY ? array_length(e, obj) : n));
  }
  NameCaches::MethodHint* hint = nullptr;
  if (is_string(obj) && is_string(key)) {
    hint = &string_method_hint(e->run.names, key);
    if (hint->key == key) return hint->method;
  }
  KeyText name;
  if (!to_key_string(e, &key, &name)) return VALUE_UNDEFINED;
  Value out = VALUE_UNDEFINED;
  if (is_string(obj)) {
    if (string_member(e, &obj, name.data, name.length, &out)) {
      // A method does not depend on the string; host texts may change.
      if (hint && is_foreign(out) && value_tag(key) != TAG_STR_FOREIGN) *hint = {key, out};
      return out;
    }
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
  if (obj == e->run.global) return find_global_long(e->run.names, e, key);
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

// An array's existing element named by a number key, which an assignment
// may update in place (increments and compound assignments take string
// keys only, so they never come here).
inline PropertyCell* assignable_element(Engine* e, Value obj, Value key) {
  std::uint64_t index;
  if (value_tag(obj) != TAG_ARRAY || !element_number(key, &index)) return nullptr;
  return find_element_at(e, obj, index);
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
// jump, call or return always lands on code. Decoded here rather than by a
// call: the run loop's position stays in a register only while nothing out
// of line takes its address.
[[gnu::always_inline]] inline std::uint64_t read_operand(const std::uint8_t* code,
                                                         [[maybe_unused]] std::uint32_t length,
                                                         std::uint32_t* pos) {
  std::uint32_t p = *pos;
  CORVANE_ASSERT(p < length);
  std::uint64_t out = code[p];
  if (out < 0x80) [[likely]] {
    *pos = p + 1;
    return out;
  }
  // Jumps over long bodies and large constants: two or three bytes, mostly.
  out &= 0x7f;
  for (int shift = 7; shift < 7 * VARINT_MAX_BYTES; shift += 7) {
    CORVANE_ASSERT(p + 1 < length);
    const std::uint64_t byte = code[++p];
    out |= (byte & 0x7f) << shift;
    if (byte < 0x80) break;
  }
  *pos = p + 1;
  return out;
}

// The loop-stack depth below which the running function may not break.
std::uint32_t loop_floor(Engine* e, std::uint32_t run_floor) {
  std::uint32_t n = e->stacks.calls.size();
  std::uint32_t floor = 0;
  if (n >= CALL_FRAME_VALUES) floor = frame_u32(e->stacks.calls.data()[n - CALL_FRAME_VALUES + FRAME_LOOPS]);
  return floor > run_floor ? floor : run_floor;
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
inline Value operand_string(Engine* e, const std::uint8_t* code, std::uint32_t start, std::uint32_t length,
                            std::uint32_t pos, std::uint64_t n, std::uint32_t op_pos) {
  if (n <= 5 && pos + 7 < length) {
    const WordLayout& l = WORD_LAYOUTS[n];
    Value raw;
    std::memcpy(&raw, code + pos - l.back, 8);
    return (raw & l.mask) | l.tag;
  }
  if (n <= 5) return name_word(code + pos, n);
  return literal_string(e, start + op_pos, pos + static_cast<std::uint32_t>(n), code + pos, n);
}

// A text operand's string and the position after the operand.
struct TextOperand {
  Value string;
  std::uint32_t next;
};

// The long way of read_text_operand, out of line: inlined, its calls would
// make every short name pay for saving registers. It takes the unit's fields
// and the position as values, in registers: a reference would keep the run
// loop's own in memory, and a unit passed whole goes through the stack.
[[gnu::noinline]] TextOperand read_long_text_operand(Engine* e, const std::uint8_t* bytes, std::uint32_t start,
                                                     std::uint32_t length, std::uint32_t pos,
                                                     std::uint32_t op_pos) {
  const Value known = known_literal(e->run.names, start + op_pos, &pos);
  if (known != VALUE_UNDEFINED) return {known, pos};
  const std::uint64_t n = read_operand(bytes, length, &pos);
  CORVANE_ASSERT(n <= length - pos);
  const Value v = operand_string(e, bytes, start, length, pos, n, op_pos);
  return {v, pos + static_cast<std::uint32_t>(n)};
}

// Reads a text operand (a varint length, then the bytes) at *pos and makes
// its string. A name of up to five bytes, the usual operand, has a one-byte
// length and takes the short way.
[[gnu::always_inline]] inline Value read_text_operand(Engine* e, const CodePart& part, std::uint32_t* pos,
                                                      std::uint32_t op_pos) {
  const std::uint32_t p = *pos;
  const std::uint32_t n = part.bytes[p];
  if (n <= 5 && p + 9 <= part.length) [[likely]] {
    const WordLayout& l = WORD_LAYOUTS[n];
    Value raw;
    std::memcpy(&raw, part.bytes + p + 1 - l.back, 8);
    *pos = p + 1 + n;
    return (raw & l.mask) | l.tag;
  }
  const TextOperand t = read_long_text_operand(e, part.bytes, part.start, part.length, p, op_pos);
  *pos = t.next;
  return t.string;
}

// Hands the next instruction to the attached debug hook.
[[gnu::noinline, gnu::cold]] void debug_step(Engine* e, std::uint32_t offset) {
  e->host.debug->on_instruction(e, offset);
}

inline void push(Engine* e, PodStack<Value>* ds, Value v) {
  if (!ds->push(e, v)) out_of_memory(e);
}

inline bool stack_holds(Engine* e, const PodStack<Value>* ds, std::uint32_t n) {
  if (ds->size() >= n) [[likely]] return true;
  replace_error(e, INTERNAL_ERROR, "stack underflow");
  return false;
}

// Where the run loop is in the code space: the compiled unit and the
// position in it. The unit is a copy: the table of parts may move when a
// native function compiles more code, the unit's bytes never do.
struct CodeCursor {
  CodePart part;
  std::uint32_t pos;
};

// Switches to the compiled unit holding an absolute offset.
[[gnu::always_inline]] inline void enter(Engine* e, CodeCursor& at, std::uint32_t offset) {
  if (offset >= at.part.start && offset - at.part.start < at.part.length) [[likely]] {
    at.pos = offset - at.part.start;
    return;
  }
  const CodePart* p = find_part(e, offset);
  CORVANE_ASSERT(p);
  at.part = *p;
  at.pos = offset - at.part.start;
}

// EXPR on two numbers, the commonest case, without the operator's typing
// rules; false when the operator has no short way. A comparison straight
// followed by its JMP_FALSE (if, while, for) takes the jump here too.
[[gnu::always_inline]] inline bool number_operator(PodStack<Value>* ds, int x, CodeCursor& at, bool stepping) {
  Value* top = &ds->top();
  const Value a = top[-1], b = top[0];
  if (is_tagged(a) || is_tagged(b)) return false;
  const double x1 = dbl(a), y1 = dbl(b);
  Value r;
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
    default:
      return false;
  }
  const std::uint8_t* code = at.part.bytes;
  if ((r == VALUE_TRUE || r == VALUE_FALSE) && code[at.pos] == JMP_FALSE && !stepping) {
    ++at.pos;
    const std::uint64_t d = read_operand(code, at.part.length, &at.pos);
    if (r == VALUE_TRUE) {
      ds->drop(2);
    } else {
      top[-1] = VALUE_UNDEFINED;
      ds->drop();
      at.pos += static_cast<std::uint32_t>(d);
    }
    return true;
  }
  top[-1] = r;
  ds->drop();
  return true;
}

// x++, ++x, x--, --x and x = v on a plain object's own property (variables
// included), updated in its cell; false when the full operator must run.
[[gnu::always_inline]] inline bool update_in_place(Engine* e, PodStack<Value>* ds, int x) {
  if (x == TK_ASSIGN) {
    if (ds->size() < 3) return false;
    Value* top = &ds->top();
    PropertyCell* cell = assignable_cell(e, top[-1], top[-2]);
    if (!cell) cell = assignable_element(e, top[-1], top[-2]);
    if (!cell) return false;
    cell->value = top[0];
    top[-2] = top[0];
    ds->drop(2);
    return true;
  }
  const bool increment = x == TK_POST_INC || x == TK_INC;
  if ((!increment && x != TK_POST_DEC && x != TK_DEC) || ds->size() < 2) return false;
  Value* top = &ds->top();
  PropertyCell* cell = assignable_cell(e, top[0], top[-1]);
  if (!cell || is_tagged(cell->value)) return false;
  const Value old = cell->value;
  cell->value = num(increment ? dbl(old) + 1 : dbl(old) - 1);
  top[-1] = (x == TK_POST_INC || x == TK_POST_DEC) ? old : cell->value;
  ds->drop();
  return true;
}

// x++, ++x, x-- or --x on a variable, `name FIND_SCOPE EXPR op`: done in
// FIND_SCOPE's handler on the cell its lookup found, without a second
// lookup and a dispatch. True when done (the value of the expression then
// replaces the name on the stack); false leaves it to the instructions
// themselves: a value that is not a number, a hook attached.
[[gnu::always_inline]] inline bool increment_found(PodStack<Value>* ds, const Variable& var, CodeCursor& at,
                                                   bool stepping) {
  const std::uint8_t* code = at.part.bytes;
  if (code[at.pos] != EXPR || stepping || !var.cell || is_tagged(var.cell->value)) return false;
  const int x = code[at.pos + 1];
  const bool increment = x == TK_POST_INC || x == TK_INC;
  if (!increment && x != TK_POST_DEC && x != TK_DEC) return false;
  const Value old = var.cell->value;
  var.cell->value = num(increment ? dbl(old) + 1 : dbl(old) - 1);
  ds->top() = (x == TK_POST_INC || x == TK_POST_DEC) ? old : var.cell->value;
  at.pos += 2;
  return true;
}

// An assignment or increment used as a statement: the DROP that follows it
// is done here, without a dispatch of its own. Not while a hook sees every
// instruction.
[[gnu::always_inline]] inline void drop_unread_value(PodStack<Value>* ds, CodeCursor& at, bool stepping) {
  if (at.part.bytes[at.pos] == DROP && !stepping) {
    ++at.pos;
    ds->drop();
  }
}

// `return v;` is SETRETVAL then RETURN, and a RETURN right after SETRETVAL
// may return too: true, past the RETURN, when SETRETVAL's handler is to do
// it without a dispatch of its own. Not while a hook sees every instruction.
[[gnu::always_inline]] inline bool return_follows(CodeCursor& at, bool stepping) {
  if (stepping || at.part.bytes[at.pos] != RETURN) return false;
  ++at.pos;
  return true;
}

// LOOP: a LoopFrame with the scope depth and the break and continue targets.
[[gnu::always_inline]] inline void open_loop(Engine* e, CodeCursor& at) {
  const std::uint8_t* code = at.part.bytes;
  const std::uint64_t b = read_operand(code, at.part.length, &at.pos);
  const std::uint64_t break_target = at.pos + b;
  const std::uint64_t c = read_operand(code, at.part.length, &at.pos);
  const std::uint64_t continue_target = at.pos + c;
  Value frame[LOOP_FRAME_VALUES] = {frame_word(e->stacks.scopes.size()),
                                    frame_word(static_cast<std::uint32_t>(break_target)),
                                    frame_word(static_cast<std::uint32_t>(continue_target))};
  if (!e->stacks.loops.append(e, frame, LOOP_FRAME_VALUES)) out_of_memory(e);
}

// BREAK and CONTINUE: leave the scopes the loop opened and jump to its
// target; false for the first of a doubled CONTINUE, which only leaves a
// switch's frame and goes on with the next instruction.
[[gnu::always_inline]] inline bool leave_loop(Engine* e, int op, CodeCursor& at, std::uint32_t run_loops) {
  const std::uint32_t loops = e->stacks.loops.size();
  // A break in a function may not leave through its caller's loop.
  if (loops < LOOP_FRAME_VALUES || loops - LOOP_FRAME_VALUES < loop_floor(e, run_loops)) {
    replace_error(e, SYNTAX_ERROR, op == BREAK ? "misplaced 'break'" : "misplaced 'continue'");
    return false;
  }
  const Value* frame = e->stacks.loops.data() + loops - LOOP_FRAME_VALUES;
  const std::uint32_t scope_depth = frame_u32(frame[0]);
  const std::uint32_t target = frame_u32(frame[op == BREAK ? 1 : 2]);
  leave_scopes(e, scope_depth);
  if (op == BREAK) e->stacks.loops.truncate(loops - LOOP_FRAME_VALUES);
  if (op == CONTINUE && at.pos < at.part.length && at.part.bytes[at.pos] == CONTINUE) {
    // A continue inside a switch: the compiler doubles it, and the first
    // one only leaves the switch's frame.
    e->stacks.loops.truncate(loops - LOOP_FRAME_VALUES);
    return false;
  }
  at.pos = target;
  return true;
}

// SWITCH: the clause whose case value equals the discriminant, else the
// default clause, else past the table with undefined as the value.
[[gnu::always_inline]] inline void choose_clause(Engine* e, PodStack<Value>* ds, CodeCursor& at) {
  const std::uint8_t* code = at.part.bytes;
  const std::uint32_t length = at.part.length;
  const std::int32_t k = get_int(pop_value(e));
  const std::uint64_t default_index = read_operand(code, length, &at.pos);
  const std::uint64_t count = read_operand(code, length, &at.pos);
  std::uint64_t running = 0, chosen = 0;
  bool matched = false, has_default = false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t value = read_operand(code, length, &at.pos);
    const std::uint64_t clause = read_operand(code, length, &at.pos);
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
    at.pos += static_cast<std::uint32_t>(chosen);
  } else {
    push(e, ds, VALUE_UNDEFINED);
    at.pos += static_cast<std::uint32_t>(running);
  }
}

// FOR_IN_NEXT: assigns the next property name to the loop variable; false
// at the end of the names (the loop's JMP_FALSE then leaves) or on error.
inline bool next_for_in_name(Engine* e, PodStack<Value>* ds) {
  if (!stack_holds(e, ds, 3)) return false;
  const std::uint32_t n = ds->size();
  const Value obj = (*ds)[n - 2];
  if (!is_object(obj)) {
    replace_error(e, TYPE_ERROR, "can't iterate over non-object value");
    return false;
  }
  Value iter = (*ds)[n - 1];
  const Value k = next_property(e, obj, &iter);
  (*ds)[n - 1] = iter;
  if (k == VALUE_UNDEFINED) return false;
  const Value name = (*ds)[n - 3];
  const Value scope = find_scope(e, name);
  if (e->error.code) return false;
  set_property_named(e, scope, name, k);
  return true;
}

// SET_ARG: argument i of the running call (undefined when fewer were
// passed) becomes a variable of the function's fresh scope.
inline void bind_argument(Engine* e, PodStack<Value>* ds, std::uint64_t i, Value name) {
  Value arg = VALUE_UNDEFINED;
  if (e->stacks.calls.size() >= CALL_FRAME_VALUES) {
    const std::uint64_t at = std::uint64_t{frame_u32(e->stacks.calls.top())} + i;
    if (at < ds->size()) arg = (*ds)[static_cast<std::uint32_t>(at)];
  }
  const std::uint32_t scopes = e->stacks.scopes.size();
  if (!scopes) return;
  const Value scope = e->stacks.scopes.data()[scopes - 1];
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
}

// CREATE: declares a name in a scope (or a key in an object) unless it is
// there already.
inline void declare(Engine* e, Value obj, Value key) {
  if (!is_object(obj)) return;
  note_local_name(e, obj, key);
  if (inline_name(key) && value_tag(obj) == TAG_OBJECT) {
    if (!find_word(e, obj, key)) add_word_property(e, object_cell(obj), key, VALUE_UNDEFINED);
  } else if (!find_property_by_key(e, obj, key) && !e->error.code) {
    set_property_value(e, obj, key, VALUE_UNDEFINED);
  }
}

// A declaration with its assignment target, `name PUSH_SCOPE CREATE PUSH_STR
// name FIND_SCOPE`, ends with the stack as PUSH_SCOPE leaves it (name, scope):
// declared in the innermost scope, the name is found there. After PUSH_SCOPE
// the rest is done here, without three more dispatches and a lookup.
[[gnu::always_inline]] inline void declare_in_place(Engine* e, PodStack<Value>* ds, CodeCursor& at) {
  const std::uint8_t* code = at.part.bytes;
  const std::uint32_t create = at.pos;
  // The unit ends with EXIT: a CREATE is followed by code, a PUSH_STR by its operand.
  if (code[create] != CREATE || code[create + 1] != PUSH_STR || ds->size() < 2 || e->error.code) return;
  std::uint32_t find = create + 2;
  const Value name = read_text_operand(e, at.part, &find, create + 1);
  Value* top = &ds->top();
  if (code[find] != FIND_SCOPE || name != top[-1]) return;
  declare(e, top[0], name);
  at.pos = find + 1;
}

// GET_VAR: pushes the value of a variable.
[[gnu::always_inline]] inline void push_variable(Engine* e, PodStack<Value>* ds, Value name) {
  const Variable var = find_variable(e, name);
  if (!var.cell) return;
  // "apply" is the built-in member even on a scope.
  const Value v = name != APPLY_WORD ? var.cell->value : get_member(e, var.scope, name);
  // Not needed by ARGS, which looks at the previous opcode, but a receiver
  // left here would keep its object from the collector.
  e->run.pending_this = VALUE_UNDEFINED;
  push(e, ds, v);
}

// GET: key obj -> value; the object stays the receiver of a call that follows.
inline void get_from_top(Engine* e, PodStack<Value>* ds) {
  if (!stack_holds(e, ds, 2)) return;
  const Value obj = ds->top();
  const Value key = (&ds->top())[-1];
  ds->drop();
  ds->top() = get_member(e, obj, key);
  e->run.pending_this = obj;
}

// PUSH_DBL: a number from its decimal text.
[[gnu::always_inline]] inline void push_number_text(Engine* e, PodStack<Value>* ds, CodeCursor& at) {
  const std::uint64_t n = read_operand(at.part.bytes, at.part.length, &at.pos);
  CORVANE_ASSERT(n <= at.part.length - at.pos);
  double d = 0;
  read_number(reinterpret_cast<const char*>(at.part.bytes + at.pos), n, &d);
  at.pos += static_cast<std::uint32_t>(n);
  push(e, ds, make_number(d));
}

// APPEND: array value -> (array literals).
inline void append_element(Engine* e) {
  const Value v = pop_value(e);
  const Value target = pop_value(e);
  if (e->error.code) return;
  if (is_object(target))
    array_append(e, target, v);
  else
    replace_error(e, TYPE_ERROR, "append to non-array");
}

// NEW_SCOPE and DEL_SCOPE: a block's or a function's scope.
inline void open_scope(Engine* e) {
  const Value scope = make_object(e);
  if (scope == VALUE_UNDEFINED) {
    if (!e->error.code) out_of_memory(e);
  } else if (!e->stacks.scopes.push(e, scope)) {
    out_of_memory(e);
  }
}
inline void close_scope(Engine* e) {
  if (e->stacks.scopes.empty())
    replace_error(e, INTERNAL_ERROR, "scopes underflow");
  else
    leave_scopes(e, e->stacks.scopes.size() - 1);
}

// The slow way between two instructions: a requested collection, the debug
// hook and, when `poll` (or a hook) asks, the host's cancel flag. False when
// the run is canceled. Takes no address of the loop's state, which then
// stays in registers.
[[gnu::noinline]] bool between_instructions(Engine* e, std::uint32_t offset, bool stepping, bool poll) {
  if (e->heap.flags & ENGINE_COLLECT_REQUESTED) collect_if_requested_slow(e);
  if (stepping) debug_step(e, offset);
  if ((stepping || poll) && cancel_requested(e)) {
    build_stack_trace(e, offset);
    return false;
  }
  return true;
}

// What PUSH_TRUE, PUSH_FALSE, PUSH_NULL and PUSH_UNDEF push, by opcode.
constexpr Value PUSHED_CONSTANTS[] = {VALUE_TRUE, VALUE_FALSE, VALUE_UNDEFINED, VALUE_UNDEFINED, VALUE_NULL,
                                      VALUE_UNDEFINED};
static_assert(PUSH_FALSE == PUSH_TRUE + 1 && PUSH_NULL == PUSH_TRUE + 4 && PUSH_UNDEF == PUSH_TRUE + 5);

// The stacks as a run found them, restored when it ends in an error.
struct StackDepths {
  std::uint32_t data, calls, args, scopes, loops;
  Value this_value;
};

StackDepths stack_depths(Engine* e) {
  return {e->stacks.data.size(), e->stacks.calls.size(), e->stacks.args.size(), e->stacks.scopes.size(),
          e->stacks.loops.size(), e->run.this_value};
}

void restore_stacks(Engine* e, const StackDepths& d) {
  e->stacks.data.truncate(d.data);
  e->stacks.calls.truncate(d.calls);
  e->stacks.args.truncate(d.args);
  e->stacks.scopes.truncate(d.scopes);
  e->stacks.loops.truncate(d.loops);
  e->run.this_value = d.this_value;
}

// The run loop's handler label, and the jump from a handler to the next.
// They name execute's locals: e, at, op, prev_op, budget, the dispatch table.
#define vmcase(name) L_##name:
// Where the running instruction's opcode is, until a handler moves past its
// operands: the opcode is one byte.
#define vmopcode_at (at.pos - 1)
// The compiler ends every unit with EXIT, so the next byte is always code.
#define vmbreak                                   \
  do {                                            \
    if (e->heap.flags) goto slow;                 \
    CORVANE_ASSERT(at.pos < at.part.length);      \
    prev_op = op;                                 \
    op = at.part.bytes[at.pos++];                 \
    goto* dispatch[op];                           \
  } while (0)
// Counts a call or a loop turn; the last of an interval goes the slow way.
#define vmpoll                    \
  do {                            \
    if (--budget <= 0) goto slow; \
    vmbreak;                      \
  } while (0)

// The instructions from `start` until EXIT, an error, or a RETURN through a
// host call's frame. Threaded dispatch: every handler ends in vmbreak, which
// jumps straight to the next handler, so each has its own indirect branch to
// predict. An error, a collection request or a debug hook (ENGINE_STEPPING)
// send it the slow way instead, through the top of the loop; so do calls
// and loop turns once every CANCEL_POLL_INTERVAL (vmpoll).
void execute(Engine* e, CodeCursor at, const StackDepths& run) {
  PodStack<Value>* ds = &e->stacks.data;
  const bool stepping = (e->heap.flags & ENGINE_STEPPING) != 0;
  int budget = CANCEL_POLL_INTERVAL;
  int op = NO_OPCODE;
  int prev_op = NO_OPCODE;  // lets ARGS after GET pass the receiver
  // Offset of the byte before the instruction's last byte, for the trace.
  std::uint32_t trace_offset = 0;
  bool done = false;

  // One entry per byte, so the opcode needs no bounds check; bytes past the
  // list are unknown opcodes.
#define CORVANE_OPCODE_LABEL(name, number, format) &&L_##name,
#define U1 &&L_unknown,
#define U8 U1 U1 U1 U1 U1 U1 U1 U1
#define U64 U8 U8 U8 U8 U8 U8 U8 U8
  static void* const dispatch[] = {CORVANE_OPCODES(CORVANE_OPCODE_LABEL) U64 U64 U64 U8 U8 U1 U1 U1 U1 U1 U1 U1};
#undef U64
#undef U8
#undef U1
#undef CORVANE_OPCODE_LABEL
  static_assert(sizeof dispatch / sizeof *dispatch == 256, "one entry per byte: add or drop L_unknown entries");

  for (;;) {
  slow:
    if (e->error.code) [[unlikely]] {
      build_stack_trace(e, trace_offset ? trace_offset : at.part.start + at.pos - 2);
      return;
    }
    if (done || at.pos >= at.part.length) return;
    if (!between_instructions(e, at.part.start + at.pos, stepping, budget <= 0)) return;
    if (stepping || budget <= 0) budget = CANCEL_POLL_INTERVAL;
    prev_op = op;
    op = at.part.bytes[at.pos++];
    trace_offset = 0;
    goto* dispatch[op];

    vmcase(NOP) vmbreak;
    vmcase(DROP) {
      if (stack_holds(e, ds, 1)) ds->drop();
      vmbreak;
    }
    vmcase(DUP) {
      push(e, ds, !ds->empty() ? ds->top() : VALUE_UNDEFINED);
      vmbreak;
    }
    vmcase(SWAP) {
      if (stack_holds(e, ds, 2)) {
        Value* top = &ds->top();
        const Value a = top[0];
        top[0] = top[-1];
        top[-1] = a;
      }
      vmbreak;
    }
    vmcase(JMP) {
      const std::uint64_t d = read_operand(at.part.bytes, at.part.length, &at.pos);
      at.pos += static_cast<std::uint32_t>(d);
      vmbreak;
    }
    vmcase(JMP_NEUTRAL_TRUE)
    vmcase(JMP_NEUTRAL_FALSE) {
      const std::uint64_t d = read_operand(at.part.bytes, at.part.length, &at.pos);
      if (stack_holds(e, ds, 1) && is_truthy(e, ds->top()) == (op == JMP_NEUTRAL_TRUE))
        at.pos += static_cast<std::uint32_t>(d);
      vmbreak;
    }
    vmcase(JMP_FALSE) {
      const std::uint64_t d = read_operand(at.part.bytes, at.part.length, &at.pos);
      const Value v = pop_value(e);
      const bool truthy = v == VALUE_TRUE || (v != VALUE_FALSE && is_truthy(e, v));
      if (!truthy) {
        push(e, ds, VALUE_UNDEFINED);
        at.pos += static_cast<std::uint32_t>(d);
      }
      vmbreak;
    }
    vmcase(FIND_SCOPE) {
      if (!stack_holds(e, ds, 1)) vmbreak;
      const Variable var = find_variable(e, ds->top());
      if (increment_found(ds, var, at, stepping)) {
        drop_unread_value(ds, at, stepping);
        vmbreak;
      }
      push(e, ds, var.scope);
      vmbreak;
    }
    vmcase(PUSH_SCOPE) {
      const std::uint32_t n = e->stacks.scopes.size();
      push(e, ds, n ? e->stacks.scopes.data()[n - 1] : VALUE_UNDEFINED);
      if (!stepping) declare_in_place(e, ds, at);
      vmbreak;
    }
    vmcase(PUSH_STR) {
      push(e, ds, read_text_operand(e, at.part, &at.pos, vmopcode_at));
      vmbreak;
    }
    vmcase(GET_VAR) {
      const Value name = read_text_operand(e, at.part, &at.pos, vmopcode_at);
      if (!e->error.code) push_variable(e, ds, name);
      vmbreak;
    }
    vmcase(PUSH_TRUE)
    vmcase(PUSH_FALSE)
    vmcase(PUSH_NULL)
    vmcase(PUSH_UNDEF) {
      push(e, ds, PUSHED_CONSTANTS[op - PUSH_TRUE]);
      vmbreak;
    }
    vmcase(PUSH_INT) {
      const std::uint64_t v = read_operand(at.part.bytes, at.part.length, &at.pos);
      push(e, ds, num(static_cast<double>(static_cast<std::int64_t>(v))));
      vmbreak;
    }
    vmcase(PUSH_DBL) {
      push_number_text(e, ds, at);
      vmbreak;
    }
    vmcase(PUSH_OBJ)
    vmcase(PUSH_ARRAY) {
      const Value v = op == PUSH_OBJ ? make_object(e) : make_array(e);
      if (v == VALUE_UNDEFINED && !e->error.code) out_of_memory(e);
      push(e, ds, v);
      vmbreak;
    }
    vmcase(PUSH_FUNC) {
      const std::uint32_t op_pos = vmopcode_at;
      const std::uint64_t d = read_operand(at.part.bytes, at.part.length, &at.pos);
      const std::uint64_t here = std::uint64_t{at.part.start} + op_pos;
      CORVANE_ASSERT(d <= here);
      push(e, ds, make_tagged(TAG_FUNCTION, here - d));
      vmbreak;
    }
    vmcase(PUSH_THIS) {
      push(e, ds, e->run.this_value);
      vmbreak;
    }
    vmcase(GET) {
      get_from_top(e, ds);
      vmbreak;
    }
    vmcase(CREATE) {
      const Value obj = pop_value(e);
      const Value key = pop_value(e);
      if (!e->error.code) declare(e, obj, key);
      vmbreak;
    }
    vmcase(EXPR) {
      CORVANE_ASSERT(at.pos < at.part.length);
      const int x = at.part.bytes[at.pos++];
      if (ds->size() >= 2 && number_operator(ds, x, at, stepping)) vmbreak;
      if (update_in_place(e, ds, x)) {
        drop_unread_value(ds, at, stepping);
        vmbreak;
      }
      execute_operator(e, x);
      vmbreak;
    }
    vmcase(APPEND) {
      append_element(e);
      vmbreak;
    }
    vmcase(SET_ARG) {
      const std::uint32_t op_pos = vmopcode_at;
      const std::uint64_t i = read_operand(at.part.bytes, at.part.length, &at.pos);
      const Value name = read_text_operand(e, at.part, &at.pos, op_pos);
      if (!e->error.code) bind_argument(e, ds, i, name);
      vmbreak;
    }
    vmcase(NEW_SCOPE) {
      open_scope(e);
      vmbreak;
    }
    vmcase(DEL_SCOPE) {
      close_scope(e);
      vmbreak;
    }
    vmcase(CALL) {
      const std::uint32_t body = begin_call(e, at.part.start + vmopcode_at);
      if (body != CALL_COMPLETED) enter(e, at, stepping ? body : open_function(e, body));
      vmpoll;
    }
    vmcase(RETURN) {
      if (!may_return(e, run.calls)) vmbreak;
    return_allowed:
      const std::uint32_t r = restore_frame(e);
      if (r == HOST_CALL_RETURN) {
        done = true;
        goto slow;
      }
      enter(e, at, r + 1);
      vmbreak;
    }
    vmcase(LOOP) {
      open_loop(e, at);
      vmbreak;
    }
    vmcase(BREAK)
    vmcase(CONTINUE) {
      if (leave_loop(e, op, at, run.loops)) vmpoll;
      vmbreak;
    }
    vmcase(SETRETVAL) {
      if (may_return(e, run.calls) && set_return_value(e) && return_follows(at, stepping)) goto return_allowed;
      vmbreak;
    }
    vmcase(EXIT) {
      done = true;
      goto slow;
    }
    vmcase(BCODE_HDR) {
      const std::uint32_t op_pos = vmopcode_at;
      CORVANE_ASSERT(std::uint64_t{op_pos} + 9 <= at.part.length);
      at.pos = op_pos + read_u32(at.part.bytes + op_pos + HEADER_WORD_CODE) + 1;
      vmbreak;
    }
    vmcase(ARGS) {
      if (prev_op != GET) e->run.pending_this = VALUE_UNDEFINED;
      if (!e->stacks.args.push(e, e->run.pending_this) || !e->stacks.args.push(e, frame_word(ds->size())))
        out_of_memory(e);
      vmbreak;
    }
    vmcase(FOR_IN_NEXT) {
      if (!next_for_in_name(e, ds)) goto slow;
      vmbreak;
    }
    vmcase(SWITCH) {
      choose_clause(e, ds, at);
      vmbreak;
    }
    vmcase(JMP_TRUE)  // never emitted
    L_unknown : {
      const std::uint32_t op_pos = vmopcode_at;
      replace_error(e, INTERNAL_ERROR, "Unknown opcode: %d, off %d+%d", op, static_cast<int>(at.part.start),
                    static_cast<int>(op_pos));
      trace_offset = at.part.start + op_pos - 1;
      done = true;
      goto slow;
    }
  }
}
#undef vmpoll
#undef vmbreak
#undef vmopcode_at
#undef vmcase

}  // namespace

int run_interpreter(Engine* e, std::uint32_t start_offset, Value* result) {
  const StackDepths run = stack_depths(e);
  replace_error(e, NO_ERROR, nullptr);
  e->error.trace.clear();

  const CodePart* part = find_part(e, start_offset);
  if (!part || !part->bytes) {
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
  execute(e, CodeCursor{*part, start_offset - part->start}, run);
  --e->run.depth;

  if (e->error.code) {
    restore_stacks(e, run);
    if (result) *result = VALUE_UNDEFINED;
    return e->error.code;
  }
  Value v = VALUE_UNDEFINED;
  if (!e->stacks.data.empty()) v = e->stacks.data.pop();
  if (result) *result = v;
  return e->error.code;
}

}  // namespace corvane

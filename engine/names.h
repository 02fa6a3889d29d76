// What the engine remembers about names between instructions: the string
// value of each long literal text, a filter of the names declared in local
// scopes, and where the global object keeps long names.
//
// Each of these remembers the answer of a search, so each must give the
// answer that search would give now:
// - A literal's value stands for its text for the whole life of the engine.
//   The values are kept in `literals`, a root: the collector moves them and
//   updates the stack, and a slot never changes its text. Code at an offset
//   never changes, so a site's slot (and where its operand ends) is its own.
// - The local-name filter only ever gains bits: a name whose bit is clear
//   was never declared outside the global object.
// - A global hint is right while its cell is in the global object under its
//   name value.
// - The last hashed name is a literal's value, which the collector may give
//   to another text when it moves strings. So may a method hint's key; until
//   then a string value stands for one text (the pool only grows).
// What breaks these is a collection (values move, cells are freed) and a
// cell leaving the global object; names_after_collection and
// names_after_removal are the only places that forget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>

#include "engine/cells.h"
#include "engine/pod_stack.h"
#include "engine/value.h"

namespace corvane {

struct Engine;

struct NameCaches {
  // String literals longer than five bytes, one value per text.
  PodStack<Value> literals;
  std::unordered_map<std::uint32_t, std::uint32_t> literal_slots;  // code offset -> slot
  std::unordered_map<std::string, std::uint32_t> literal_texts;    // text -> slot
  // False once a literal could not be kept: names then compare by text.
  bool literals_interned = true;
  // The slot of "length", the member scripts read most, once code used it.
  std::uint32_t length_slot = UINT32_MAX;
  // The sites found last, by code offset modulo their count: a running
  // script asks the maps only for a site new to it or sharing an entry.
  struct LiteralHint {
    std::uint32_t at = UINT32_MAX;  // absolute offset of the instruction
    std::uint32_t slot = 0;
    std::uint32_t next = 0;  // where the operand ends, in the instruction's part
    std::uint32_t hash = 0;  // the text's filter hash
  };
  LiteralHint literal_hints[256];
  // The filter hash of the literal read last: the variable lookup that
  // follows need not hash its text again.
  Value hashed_name = VALUE_UNDEFINED;
  std::uint32_t hashed_hash = 0;
  // The global object's cells for names of more than five bytes.
  struct GlobalHint {
    Value name = VALUE_UNDEFINED;
    PropertyCell* cell = nullptr;
  };
  GlobalHint global_hints[256];
  // The method a string member name (inline or owned, by value) read last
  // gave, so that a method call need not read the name's text again.
  struct MethodHint {
    Value key = VALUE_UNDEFINED;
    Value method = VALUE_UNDEFINED;
  };
  MethodHint string_methods[16];
  // One bit per hash of a name declared in a scope other than the global object.
  std::uint64_t local_names[64] = {};
};

inline std::uint32_t mix_hash(std::uint64_t h) { return static_cast<std::uint32_t>((h * 0x9E3779B97F4A7C15ULL) >> 52); }
// Notes a name's filter hash as declared in a scope other than the global object.
inline void note_local_hash(NameCaches& names, std::uint32_t h) {
  names.local_names[h >> 6] |= std::uint64_t{1} << (h & 63);
}
// The filter hash of a text of more than five bytes.
std::uint32_t text_hash(const char* p, std::size_t n);

// The value of the literal text[0..n) (n > 5) of the instruction at absolute
// offset `at`, whose operand ends at `next` in its part; its filter hash
// becomes the last hashed name.
Value literal_string(Engine* e, std::uint32_t at, std::uint32_t next, const std::uint8_t* text, std::uint64_t n);
// The site's literal when it was seen before (its hash becomes the last
// hashed name, *next where its operand ends); VALUE_UNDEFINED otherwise.
// Inline: every read of a long name asks.
inline Value known_literal(NameCaches& names, std::uint32_t at, std::uint32_t* next) {
  const NameCaches::LiteralHint& hint = names.literal_hints[at % std::size(names.literal_hints)];
  if (hint.at != at) return VALUE_UNDEFINED;
  *next = hint.next;
  const Value v = names.literals.data()[hint.slot];
  names.hashed_name = v;
  names.hashed_hash = hint.hash;
  return v;
}

// Whether a key is the literal "length", known by its value: a slot keeps
// its text, and a value equal to it is the same string.
inline bool is_length_literal(const NameCaches& names, Value key) {
  return names.length_slot != UINT32_MAX && key == names.literals.data()[names.length_slot];
}
// The hint a string member read by `key` looks at first.
inline NameCaches::MethodHint& string_method_hint(NameCaches& names, Value key) {
  return names.string_methods[mix_hash(key) % std::size(names.string_methods)];
}
// The global object's cell for a name of more than five bytes, or null.
PropertyCell* find_global_long_slow(Engine* e, Value name);
inline PropertyCell* find_global_long(NameCaches& names, Engine* e, Value name) {
  const NameCaches::GlobalHint& hint = names.global_hints[mix_hash(name) % std::size(names.global_hints)];
  if (hint.name == name && hint.cell && hint.cell->name == name) return hint.cell;
  return find_global_long_slow(e, name);
}

// A collection ran: values moved and cells were freed.
void names_after_collection(Engine* e);
// A cell left an object (deleted, spliced out).
void names_after_removal(Engine* e, Value object, PropertyCell* cell);

}  // namespace corvane

// Arrays: their element index and the element operations.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/cells.h"
#include "engine/value.h"

namespace corvane {

struct Engine;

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

std::uint64_t array_length(Engine* e, Value arr);
Value array_get(Engine* e, Value arr, std::uint64_t index);
// The own element cell of an array (TAG_ARRAY) by its number, or null.
PropertyCell* find_element_at(Engine* e, Value arr, std::uint64_t index);
Stored array_set(Engine* e, Value arr, std::uint64_t index, Value v);
Stored array_append(Engine* e, Value arr, Value v);
// Batch removal for natives that delete many elements at once: detaching
// takes a cell out of every index and marks it (its name becomes undefined,
// which no lookup matches) while it stays in the list; unlink_detached then
// drops every marked cell in one pass. The caller gives the names back
// afterwards, so a for-in standing on such a cell still goes on.
void detach_property(Engine* e, Value object, PropertyCell* cell);
// The same for an array's element whose number the caller knows.
void detach_element(Engine* e, Value arr, PropertyCell* cell, std::uint64_t index);
void unlink_detached(Engine* e, Value object);
// The array index of an array with a few elements or more (null otherwise).
ArrayIndex* array_index_of(Engine* e, Value arr);
// Whether a key is a number whose text is an element name (a whole number
// from 0 below 2^53, whose decimal text index_text writes).
inline bool element_number(Value key, std::uint64_t* out) {
  if (is_tagged(key)) return false;
  const double d = std::bit_cast<double>(key);
  if (!(d >= 0 && d < 9007199254740992.0)) return false;
  *out = static_cast<std::uint64_t>(d);
  return d == static_cast<double>(*out);
}
// The decimal name an element is stored under ("17"); returns its length (buf: 20 bytes).
std::size_t index_text(std::uint64_t index, char* buf);
// Whether text reads completely as a non-empty unsigned decimal number.
bool parse_index(const char* p, std::size_t n, std::uint64_t* out);
// Forgets the array index of a cell the collector frees.
void drop_array_index(Engine* e, ObjectCell* cell);

// For the property list of an array (property.cpp): a lookup by name that
// the index answers when it can (*answered: the cell, or none for sure),
// and the index kept in step with a cell linked at the head of the list or
// taken out of it.
PropertyCell* find_element(Engine* e, ObjectCell* o, const char* name, std::size_t length, bool* answered);
void array_index_insert(Engine* e, ObjectCell* o, const char* name, std::size_t length, PropertyCell* cell);
void array_index_remove(Engine* e, ObjectCell* o, const char* name, std::size_t length);
void array_index_remove_element(Engine* e, ObjectCell* o, std::uint64_t index);

}  // namespace corvane

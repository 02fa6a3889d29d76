// Own properties, the prototype chain and for-in.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/cells.h"
#include "engine/value.h"

namespace corvane {

struct Engine;

// The object's own property of that name, or null (no prototype chain).
// The own property of that name by a walk of the list (the name index
// helps a long one), without asking an array's element index.
PropertyCell* find_in_list(Engine* e, ObjectCell* o, const char* name, std::size_t length);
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
Stored set_property_named(Engine* e, Value object, Value name, Value v);

}  // namespace corvane

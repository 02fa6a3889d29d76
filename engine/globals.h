// The engine's own global functions and the members that property access
// supplies for values that are not objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/value.h"

namespace corvane {

struct Engine;

// Sets global .. unescape on the global object, in their fixed order (JSON
// and Bytes through their own registrations).
void register_globals(Engine* e, Value global);

// Built-in members for the interpreter's GET: "apply" on every value but
// strings, "toFixed" on numbers, numeric byte reads on foreign values.
// False when the name is no such member; true with *out set otherwise (an
// invalid foreign index sets TYPE_ERROR and yields undefined).
bool global_member(Engine* e, Value receiver, const char* name, std::size_t len, Value* out);

// Address of byte `index` of the host block that the foreign value points
// into; null with TYPE_ERROR set when the byte lies outside that block (a
// native function has no readable bytes) or, for a write, the block is
// read-only.
std::uint8_t* foreign_byte(Engine* e, Value foreign, std::uint64_t index, bool write);

}  // namespace corvane

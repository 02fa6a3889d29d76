// Built-in members of strings, arrays and Bytes values, and the JSON and
// Bytes globals. The interpreter's member read asks these tables before it
// looks at own properties.
#pragma once

#include <cstddef>

#include "engine/value.h"

namespace corvane {

struct Engine;
struct Sink;

// Each lookup returns false when the name is not a built-in member.
// "length", "at", "charCodeAt", "indexOf", "slice", "split", or a decimal index.
bool string_member(Engine* e, const Value* str, const char* name, std::size_t len, Value* out);
// "splice", "join", "push", "length".
bool array_member(Engine* e, Value arr, const char* name, std::size_t len, Value* out);
// Makes the natives behind the array and string members known once, at
// engine creation, so that reading a member need not register them again.
void register_array_members(Engine* e);
void register_string_members(Engine* e);
// A CALL of push on an array, the commonest native call, done with no call
// frame: the data stack holds the callee at depth-1 and the arguments above,
// the args stack the receiver. The elements are appended straight from the
// stack and the result left in the callee's slot, as the framed call would.
// False, with nothing changed, for any other callee or receiver.
bool push_in_place(Engine* e, Value f, std::uint32_t depth);
// The methods, "length" and a decimal index.
bool bytes_member(Engine* e, const Value* bytes, const char* name, std::size_t len, Value* out);

// b[key] = v on a Bytes value; errors via set_error. Returns the error code.
int bytes_set_index(Engine* e, Value bytes, Value key, Value v);

// The display form of an array: its elements joined with "," (join's rules).
void array_display(Engine* e, Value arr, Sink& out);

// Global registrations (the JSON and Bytes objects).
void register_json(Engine* e, Value global);
void register_bytes(Engine* e, Value global);

}  // namespace corvane

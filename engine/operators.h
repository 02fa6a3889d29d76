// The operators of the EXPR instruction. The dialect is strictly typed:
// arithmetic takes numbers (and foreign addresses), `+` also joins strings,
// and every other mix stops the script.
#pragma once

#include "engine/value.h"

namespace corvane {

struct Engine;

// Arithmetic, bitwise and shift operators on two doubles (op is the token
// kind of the plain operator). An undefined result is NaN.
double numeric_op(double a, double b, int op);

// A binary operator on two values, with the typing rules; on a type fault it
// sets TYPE_ERROR and yields undefined.
Value binary_op(Engine* e, Value a, Value b, int op);

// The plain operator behind a compound assignment (`+=` -> `+`), or op itself.
int plain_operator(int op);

// `obj[key] = value` for objects, arrays, Bytes and foreign blocks; yields
// value, or undefined after an error.
Value assign_value(Engine* e, Value key, Value obj, Value value);

// Executes one EXPR operator on the engine's data stack. Errors go to the
// engine's error state; the interpreter stops after the instruction.
void execute_operator(Engine* e, int op);

// Truncation rules shared with the interpreter: NaN and values outside the
// range become the minimum of the type.
std::int64_t truncate_i64(double d);
std::int32_t truncate_i32(double d);

}  // namespace corvane

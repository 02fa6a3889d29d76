// The EXPR operators: arithmetic with the dialect's own rules for `%`, `/`
// and shifts, string joining, comparison, equality, assignment, compound
// assignment and increment.
#include "engine/operators.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/globals.h"
#include "engine/interpreter.h"
#include "engine/lexer.h"
#include "engine/members.h"
#include "engine/sink.h"

namespace corvane {

// ---- numbers -----------------------------------------------------------------

std::int64_t truncate_i64(double d) {
  // NaN fails both comparisons, so NaN, the infinities and anything outside [-2^63, 2^63) all give
  // INT64_MIN; the cast below only ever sees a value it can represent.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<std::int64_t>(d);
}

// Same rule at 32 bits: the open bounds let -2147483648.9 truncate to INT32_MIN, while NaN and
// out-of-range values also give INT32_MIN.
std::int32_t truncate_i32(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return INT32_MIN;
  return static_cast<std::int32_t>(d);
}

namespace {

// The get_uint rule on a double: low 32 bits of the 64-bit truncation; NaN,
// the infinities and values outside the signed 64-bit range give 0.
std::uint32_t low_u32(double d) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return 0;
  // The unsigned casts keep the low 32 bits of the truncation, so -1.0 becomes 0xFFFFFFFF
  // (4294967295).
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
}

}  // namespace

double numeric_op(double a, double b, int op) {
  // Checked first because truncation would turn NaN into INT64_MIN and make bitwise operators
  // return numbers; NaN & 1 would otherwise be 0.
  if (std::isnan(a) || std::isnan(b)) return NAN;
  switch (op) {
    case TK_STAR:
      return a * b;
    case TK_PLUS:
      return a + b;
    case TK_MINUS:
      return a - b;
    case TK_SLASH:
      // Division by zero has no value in this dialect.
      return b == 0 ? NAN : a / b;
    // Fractional parts are dropped and the sign follows a: 7.9 % 2 gives x=7, y=2, r=1, so 1; -7 %
    // 2 gives -1. A divisor of magnitude under 1 truncates to 0 and gives NaN.
    case TK_PERCENT: {
      if (truncate_i32(b) == 0) return NAN;
      std::int64_t x = truncate_i64(std::fabs(a));
      std::int64_t y = truncate_i64(std::fabs(b));
      if (y == 0) return NAN;
      // x is never INT64_MIN % -1: y comes from a magnitude. A magnitude
      // beyond the range truncates to INT64_MIN, so r may be negative: the
      // sign comes from a alone.
      std::int64_t r = x % y;
      if (r < 0) r = -r;
      return static_cast<double>(a < 0 ? -r : r);
    }
    // Bitwise operators work on 64-bit truncations, so 4294967297 | 0 stays 4294967297; the double
    // result loses low bits above 2^53.
    case TK_AMP:
      return static_cast<double>(truncate_i64(a) & truncate_i64(b));
    case TK_PIPE:
      return static_cast<double>(truncate_i64(a) | truncate_i64(b));
    case TK_CARET:
      return static_cast<double>(truncate_i64(a) ^ truncate_i64(b));
    case TK_SHL: {
      // The count is the low 8 bits of b: 1 << 65 gives 0, but 1 << 256 has count 0 and gives 1.
      // Shifting the unsigned form avoids signed overflow, so 1 << 63 yields INT64_MIN.
      unsigned n = static_cast<std::uint64_t>(truncate_i64(b)) & 0xff;
      if (n >= 64) return 0;
      return static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(truncate_i64(a)) << n));
    }
    case TK_SHR: {
      unsigned n = static_cast<std::uint64_t>(truncate_i64(b)) & 0xff;
      std::int64_t x = truncate_i64(a);
      // Counts of 64 and more fill with the sign: -8 >> 100 gives -1, 8 >> 100 gives 0; below 64
      // the shift is arithmetic, so -8 >> 1 gives -4.
      if (n >= 64) return x < 0 ? -1 : 0;
      return static_cast<double>(x >> n);
    }
    case TK_USHR:
      // Unlike the other shifts, this works on 32 bits with the count taken modulo 32: -1 >>> 0
      // gives 4294967295, and 8 >>> 33 shifts by 1 and gives 4.
      return static_cast<double>(low_u32(a) >> (low_u32(b) & 31));
    default:
      return NAN;
  }
}

// Maps each compound assignment token to its binary operator for update_property; any other code
// comes back unchanged.
int plain_operator(int op) {
  switch (op) {
    case TK_PLUS_ASSIGN: return TK_PLUS;
    case TK_MINUS_ASSIGN: return TK_MINUS;
    case TK_STAR_ASSIGN: return TK_STAR;
    case TK_SLASH_ASSIGN: return TK_SLASH;
    case TK_AMP_ASSIGN: return TK_AMP;
    case TK_PIPE_ASSIGN: return TK_PIPE;
    case TK_PERCENT_ASSIGN: return TK_PERCENT;
    case TK_CARET_ASSIGN: return TK_CARET;
    case TK_SHL_ASSIGN: return TK_SHL;
    case TK_SHR_ASSIGN: return TK_SHR;
    case TK_USHR_ASSIGN: return TK_USHR;
    default: return op;
  }
}

// ---- binary operation -----------------------------------------------------------

namespace {

// The only operators allowed between two numbers in binary_op; comparisons and equality take their
// own paths in execute_operator.
bool numeric_operator(int op) {
  switch (op) {
    case TK_STAR: case TK_PLUS: case TK_MINUS: case TK_SLASH: case TK_PERCENT:
    case TK_AMP: case TK_PIPE: case TK_CARET: case TK_SHL: case TK_SHR: case TK_USHR:
      return true;
    default:
      return false;
  }
}

// Callers see only undefined; the TYPE_ERROR in e->error is what stops the instruction.
Value prohibited(Engine* e) {
  set_error(e, TYPE_ERROR, "implicit type conversion is prohibited");
  return VALUE_UNDEFINED;
}

// Joins a's bytes and b's bytes into a new string. The pointers are fetched
// again when the allocation moved the pool.
Value join_strings(Engine* e, Value a, const char* tail, std::size_t tail_len, Value b, bool tail_is_b) {
  std::size_t na = 0, nb = 0;
  const char* pa = get_string(e, &a, &na);
  const char* pb = tail;
  if (tail_is_b) pb = get_string(e, &b, &nb); else nb = tail_len;
  std::size_t n = na + nb;
  // Results of up to five bytes become inline strings built on the stack, with no pool allocation:
  // "ab" + "cde" is inline.
  if (n <= 5) {
    char buf[5];
    if (na) std::memcpy(buf, pa, na);
    if (nb) std::memcpy(buf + na, pb, nb);
    return inline_string(buf, n);
  }
  char* dst = nullptr;
  // The pool's address before the allocation; alloc_string may grow the pool and move it, leaving
  // pa and pb dangling.
  const std::uint8_t* pool = e->pools.strings.data();
  Value s = alloc_string(e, n, &dst);
  if (!dst) return VALUE_UNDEFINED;
  // Only pool strings are fetched again; a tail passed in by the caller lives outside the pool and
  // keeps its pointer.
  if (e->pools.strings.data() != pool) {
    pa = get_string(e, &a, &na);
    if (tail_is_b) pb = get_string(e, &b, &nb);
  }
  if (na) std::memcpy(dst, pa, na);
  if (nb) std::memcpy(dst + na, pb, nb);
  return s;
}

// Foreign address arithmetic may aim anywhere: reads and writes through the
// result are confined to host blocks, and calls to registered natives.
Value foreign_arith(Engine* e, Value a, Value b, int op) {
  // Only an offset added to or subtracted from an address is allowed; other operators raise a
  // TYPE_ERROR.
  if (op != TK_PLUS && op != TK_MINUS) {
    set_error(e, TYPE_ERROR, "invalid operands");
    return VALUE_UNDEFINED;
  }
  bool a_foreign = is_foreign(a);
  // The operand order is kept, so number - address computes the number minus the address.
  double address = static_cast<double>(value_payload(a_foreign ? a : b));
  double r = a_foreign ? numeric_op(address, get_double(b), op) : numeric_op(get_double(a), address, op);
  // A result outside the signed 64-bit range truncates to INT64_MIN, and those bits become the
  // address.
  return make_foreign(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(truncate_i64(r))));
}

}  // namespace

Value binary_op(Engine* e, Value a, Value b, int op) {
  // Tags compared here, not through the API's predicates: a report line
  // is built by one + after another, and each call would cost as much as
  // the test.
  const bool a_number = !is_tagged(a), b_number = !is_tagged(b);
  // An untagged value is the raw bit pattern of a double, hence bit_cast rather than a conversion.
  if (a_number && b_number) {
    if (!numeric_operator(op)) return prohibited(e);
    return make_number(numeric_op(std::bit_cast<double>(a), std::bit_cast<double>(b), op));
  }
  // A tag in the range from TAG_STR_SHORT to TAG_STR_FOREIGN counts as text.
  const auto text = [](Value v) { return value_tag(v) >= TAG_STR_SHORT && value_tag(v) <= TAG_STR_FOREIGN; };
  if (op == TK_PLUS && text(a) && text(b)) return join_strings(e, a, nullptr, 0, b, true);
  const bool a_foreign = value_tag(a) == TAG_FOREIGN, b_foreign = value_tag(b) == TAG_FOREIGN;
  // Two addresses may only be subtracted, and the result is a plain number: payloads 0x1010 and
  // 0x1000 give 16.
  if (a_foreign && b_foreign) {
    if (op != TK_MINUS) {
      set_error(e, TYPE_ERROR, "invalid operands");
      return VALUE_UNDEFINED;
    }
    return make_number(static_cast<double>(value_payload(a)) - static_cast<double>(value_payload(b)));
  }
  if ((a_foreign && b_number) || (a_number && b_foreign)) return foreign_arith(e, a, b, op);
  // Only string + number joins; number + string reaches prohibited because a is then not a string.
  if (op == TK_PLUS && is_string(a)) {
    if (is_string(b)) return join_strings(e, a, nullptr, 0, b, true);
    if (b_number) {
      FixedSink<64> text;
      format_number(get_double(b), text);
      std::size_t n = text.length;
      // Trailing zeros are trimmed only when the text has a point, so "1.500" joins as "1.5" while
      // "100" stays whole.
      if (std::memchr(text.data, '.', n)) {
        while (n > 0 && text.data[n - 1] == '0') --n;
      }
      return join_strings(e, a, text.data, n, VALUE_UNDEFINED, false);
    }
  }
  return prohibited(e);
}

// ---- assignment -------------------------------------------------------------------

Value assign_value(Engine* e, Value key, Value obj, Value value) {
  // Returns the assigned value so the instruction can push it as the expression's result;
  // undefined on any failure.
  switch (value_tag(obj)) {
    case TAG_OBJECT:
    case TAG_ARRAY:
      if (set_property_value(e, obj, key, value) != Stored::yes || e->error.code) return VALUE_UNDEFINED;
      return value;
    case TAG_BYTES_OWNED:
      if (bytes_set_index(e, obj, key, value) != 0 || e->error.code) return VALUE_UNDEFINED;
      return value;
    case TAG_FOREIGN: {
      if (!is_number(key)) {
        set_error(e, TYPE_ERROR, "index must be a number");
        return VALUE_UNDEFINED;
      }
      // The low 32 bits are read as signed before the range check, so -1 stays -1 and is rejected
      // along with 256.
      std::int32_t byte = static_cast<std::int32_t>(get_uint(value));
      if (!is_number(value) || byte < 0 || byte > 255) {
        set_error(e, TYPE_ERROR, "only number 0 .. 255 can be assigned");
        return VALUE_UNDEFINED;
      }
      // A negative index becomes a huge one, which no block contains.
      std::int64_t index = static_cast<std::int32_t>(get_uint(key));
      std::uint8_t* p = foreign_byte(e, obj, static_cast<std::uint64_t>(index), true);
      if (!p) return VALUE_UNDEFINED;
      *p = static_cast<std::uint8_t>(byte);
      return value;
    }
    default:
      set_error(e, TYPE_ERROR, "unsupported object type");
      return VALUE_UNDEFINED;
  }
}

// ---- the EXPR instruction -----------------------------------------------------------

namespace {

// Compound assignment (key obj b -> old) and increment (key obj -> new/old)
// work on an own property named by a string key.
void update_property(Engine* e, int op) {
  // The stack holds key, then obj, then the right operand; an increment has no operand and uses
  // the constant 1.
  bool increment = op == TK_INC || op == TK_DEC || op == TK_POST_INC || op == TK_POST_DEC;
  Value b = increment ? make_number(1) : pop_value(e);
  Value obj = pop_value(e);
  Value key = pop_value(e);
  if (e->error.code) return;
  if (!is_object(obj) || !is_string(key)) {
    if (!increment)
      replace_error(e, TYPE_ERROR, "invalid operand");
    else if (op == TK_INC || op == TK_POST_INC)
      replace_error(e, TYPE_ERROR, "invalid operand for ++");
    else
      replace_error(e, TYPE_ERROR, "invalid operand for --");
    return;
  }
  // A missing property reads as undefined and goes through binary_op like any other value.
  PropertyCell* cell = find_property_by_key(e, obj, key);
  Value old = cell ? cell->value : VALUE_UNDEFINED;
  int plain = increment ? ((op == TK_INC || op == TK_POST_INC) ? TK_PLUS : TK_MINUS) : plain_operator(op);
  Value updated = binary_op(e, old, b, plain);
  if (e->error.code) return;
  if (cell)
    cell->value = updated;
  else if (set_property_named(e, obj, key, updated) != Stored::yes)
    return;
  // Prefix increments push the new value. Postfix increments and compound assignments push the old
  // one, so with x = 5, x += 2 stores 7 and pushes 5.
  push_value(e, (op == TK_INC || op == TK_DEC) ? updated : old);
}

Value compare(Value a, Value b, int op) {
  // Non-numbers read as NaN, so every comparison with them is false.
  double x = get_double(a), y = get_double(b);
  bool r;
  switch (op) {
    case TK_LT: r = x < y; break;
    case TK_GT: r = x > y; break;
    case TK_LE: r = x <= y; break;
    // The default covers TK_GE, the last of the four comparison codes this is called with.
    default: r = x >= y; break;
  }
  return r ? VALUE_TRUE : VALUE_FALSE;
}

}  // namespace

void execute_operator(Engine* e, int op) {
  switch (op) {
    case TK_ASSIGN: {
      // Popped in reverse of the push order: value, then target object, then key.
      Value value = pop_value(e);
      Value obj = pop_value(e);
      Value key = pop_value(e);
      if (e->error.code) return;
      push_value(e, assign_value(e, key, obj, value));
      return;
    }
    case TK_STAR: case TK_PLUS: case TK_MINUS: case TK_SLASH: case TK_PERCENT:
    case TK_AMP: case TK_PIPE: case TK_CARET: case TK_SHL: case TK_SHR: case TK_USHR: {
      Value b = pop_value(e);
      Value a = pop_value(e);
      if (e->error.code) return;
      push_value(e, binary_op(e, a, b, op));
      return;
    }
    case TK_LT: case TK_GT: case TK_LE: case TK_GE: {
      Value b = pop_value(e);
      Value a = pop_value(e);
      push_value(e, compare(a, b, op));
      return;
    }
    case TK_EQ: case TK_STRICT_EQ: case TK_NE: case TK_STRICT_NE: {
      Value b = pop_value(e);
      Value a = pop_value(e);
      bool equal = values_equal(e, a, b);
      // Loose and strict codes share values_equal, and the answer is inverted for the not-equal
      // codes: equal operands under TK_NE push false.
      push_value(e, (equal == (op == TK_EQ || op == TK_STRICT_EQ)) ? VALUE_TRUE : VALUE_FALSE);
      return;
    }
    case TK_BANG:
      push_value(e, is_truthy(e, pop_value(e)) ? VALUE_FALSE : VALUE_TRUE);
      return;
    case TK_TILDE: {
      Value v = pop_value(e);
      // Works on the 64-bit truncation, so ~5 gives -6; a non-number reads as NaN, truncates to
      // INT64_MIN, and its complement INT64_MAX becomes 9223372036854775808 as a double.
      push_value(e, make_number(static_cast<double>(~truncate_i64(get_double(v)))));
      return;
    }
    // Leaves the operand on the stack as it is, with no conversion to a number.
    case TK_UNARY_PLUS:
      return;
    case TK_UNARY_MINUS: {
      Value v = pop_value(e);
      // A non-number gives NaN rather than an error.
      push_value(e, is_number(v) ? make_number(-get_double(v)) : VALUE_NAN);
      return;
    }
    case TK_TYPEOF: {
      Value v = pop_value(e);
      // The type's name is pushed as a new string value.
      push_value(e, make_string(e, type_name(type_of(v))));
      return;
    }
    case TK_INC: case TK_DEC: case TK_POST_INC: case TK_POST_DEC:
    case TK_PLUS_ASSIGN: case TK_MINUS_ASSIGN: case TK_STAR_ASSIGN: case TK_SLASH_ASSIGN:
    case TK_AMP_ASSIGN: case TK_PIPE_ASSIGN: case TK_PERCENT_ASSIGN: case TK_CARET_ASSIGN:
    case TK_SHL_ASSIGN: case TK_SHR_ASSIGN: case TK_USHR_ASSIGN:
      update_property(e, op);
      return;
    default:
      return;  // other codes have no effect
  }
}

}  // namespace corvane

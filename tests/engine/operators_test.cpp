// The EXPR operators through whole scripts: arithmetic rules, strict typing,
// string joining, comparison, equality, assignment forms and foreign memory.
#include <cmath>
#include <cstdint>

#include "engine/globals.h"
#include "engine/operators.h"
#include "engine/lexer.h"
#include "tests/engine/script_fixture.h"

namespace corvane {
namespace {

using OperatorsTest = ScriptTest;

TEST_F(OperatorsTest, Arithmetic) {
  const EvalCase cases[] = {
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"7 / 2", "3.5"},
      {"1 / 0", "NaN"},
      {"-1 / 0", "NaN"},
      {"5 % 3", "2"},
      {"-5 % 3", "-2"},
      {"5 % -3", "2"},
      {"5.5 % 2", "1"},
      {"5 % 0.5", "NaN"},
      {"5 % 0", "NaN"},
      {"NaN + 1", "NaN"},
      {"isNaN(NaN * 0)", "true"},
      {"0.1 + 0.2", "0.3"},
  };
  expect_all(cases);
}

TEST_F(OperatorsTest, BitwiseAndShifts) {
  const EvalCase cases[] = {
      {"6 & 3", "2"},     {"6 | 3", "7"},       {"6 ^ 3", "5"},       {"~5", "-6"},
      {"1.9 | 0", "1"},   {"-1.9 | 0", "-1"},   {"1 << 3", "8"},      {"1 << 64", "0"},
      {"1 << 256", "1"},  {"-16 >> 2", "-4"},   {"-1 >> 64", "-1"},   {"5 >> 70", "0"},
      {"-1 >>> 28", "15"}, {"-1 >>> 0", "4294967295"}, {"1 >>> 33", "0"}, {"NaN | 1", "NaN"},
      // 2^32 + 5 keeps its high bits in the 64-bit operations.
      {"4294967301 & 4294967295", "5"}, {"4294967296 | 1", "4294967297"},
  };
  expect_all(cases);
}

TEST_F(OperatorsTest, StringsJoinOnlyFromTheLeft) {
  const EvalCase cases[] = {
      {"'a' + 1.5", "a1.5"},
      {"'n=' + 3", "n=3"},
      {"'n=' + -2.25", "n=-2.25"},
      {"'ab' + 'cdefgh'", "abcdefgh"},
      {"'' + ''", ""},
      {"var s = 'x'; for (var i = 0; i < 3; i++) { s = s + s; } s.length", "8"},
      {"1 + 'a'", "error 3: implicit type conversion is prohibited"},
      {"true + 1", "error 3: implicit type conversion is prohibited"},
      {"'a' - 1", "error 3: implicit type conversion is prohibited"},
      {"'a' + true", "error 3: implicit type conversion is prohibited"},
      {"null * 2", "error 3: implicit type conversion is prohibited"},
      {"[1] + [2]", "error 3: implicit type conversion is prohibited"},
  };
  expect_all(cases);
}

// The joined string is made in the pool both halves live in: with the pool
// trimmed to its contents, making it moves them, and the bytes must come
// from where they are now.
TEST_F(OperatorsTest, StringsJoinWhileThePoolMoves) {
  ASSERT_EQ(eval("var a = '', b = ''; for (var i = 0; i < 1000; i++) { a = a + 'x'; b = b + 'y'; } a.length"), "1000");
  collect(e_, true);
  EXPECT_EQ(eval("var c = a + b; '' + c.length + c.slice(998, 1002) + c.indexOf('y') + c.indexOf('xy')"), "2000xxyy1000999");
}

TEST_F(OperatorsTest, ComparisonAndEquality) {
  const EvalCase cases[] = {
      {"1 < 2", "true"},         {"2 <= 2", "true"},        {"3 > 4", "false"},     {"2 >= 3", "false"},
      {"'a' < 'b'", "false"},    {"'a' >= 'a'", "false"},   {"null < 1", "false"},  {"NaN < 1", "false"},
      {"0 == -0", "false"},      {"1 == 1.0", "true"},      {"NaN == NaN", "false"}, {"NaN != NaN", "true"},
      {"'ab' === 'ab'", "true"}, {"'abcdef' == 'abc' + 'def'", "true"}, {"1 == '1'", "false"},
      {"null == undefined", "false"}, {"var o = {}; o == o", "true"}, {"({}) != ({})", "true"},
      {"!0", "true"},            {"!''", "true"},           {"![]", "false"},       {"!!'x'", "true"},
  };
  expect_all(cases);
}

TEST_F(OperatorsTest, UnaryAndTypeof) {
  const EvalCase cases[] = {
      {"+'a'", "a"},
      {"-'a'", "NaN"},
      {"-(3)", "-3"},
      {"typeof 1", "number"},
      {"typeof 'a'", "string"},
      {"typeof null", "null"},
      {"typeof undefined", "undefined"},
      {"typeof [1]", "array"},
      {"typeof {}", "object"},
      {"typeof print", "foreign_ptr"},
      {"typeof function () {}", "function"},
      {"typeof Bytes.create(1)", "bytes"},
  };
  expect_all(cases);
}

TEST_F(OperatorsTest, CompoundAssignmentYieldsTheOldValue) {
  const EvalCase cases[] = {
      {"var x = 1; x += 2", "1"},
      {"var x = 1; x += 2; x", "3"},
      {"var x = 10; x -= 3; x *= 2; x /= 7; x", "2"},
      {"var x = 7; x %= 4; x <<= 3; x >>= 1; x |= 1; x &= 13; x ^= 2; x", "15"},
      {"var x = -1; x >>>= 28; x", "15"},
      {"var s = 'a'; s += 'b'; s", "ab"},
      {"var o = {n: 1}; o.n += 5", "1"},
      {"var o = {n: 1}; o.n += 5; o.n", "6"},
      {"var i = 5; i++", "5"},
      {"var i = 5; ++i", "6"},
      {"var i = 5; i--; i", "4"},
      {"var i = 5; --i", "4"},
      {"var o = {n: 1}; o.n++; o.n", "2"},
      {"var u; u += 1", "error 3: implicit type conversion is prohibited"},
      {"var a = [1]; a[0]++", "error 3: invalid operand for ++"},
      {"var a = [1]; a[0]--", "error 3: invalid operand for --"},
      {"var a = [1]; a[0] += 1", "error 3: invalid operand"},
  };
  expect_all(cases);
}

TEST_F(OperatorsTest, AssignmentTargets) {
  const EvalCase cases[] = {
      {"var o = {}; o.a = 1", "1"},
      {"var o = {}; o[1] = 2; o['1']", "2"},
      {"var o = {}; o[true] = 3; o['true']", "3"},
      {"var a = []; a[2] = 'x'; a.length", "3"},
      {"var a = [1, 2, 3]; var r = (a[1] = 'x'); r + a.join(',') + a['1']", "x1,x,3x"},
      {"var a = [1, 2, 3]; a[1.5] = 'h'; a[-1] = 'm'; a[1] = 'y'; '' + a.length + a['1.5'] + a['-1'] + a[1]", "3hmy"},
      {"var n = 5; n.x = 1", "error 3: unsupported object type"},
      {"var o = {}; o[{}] = 1", "error 3: conversion from object to string is not supported"},
      {"var b = Bytes.create(2); b[1] = 300; b[1]", "44"},
      {"var b = Bytes.create(2); b[0] = -1; b[0]", "255"},
      {"var b = Bytes.create(2); b[2] = 1", "error 3: index is out of range"},
      {"var b = Bytes.create(2); b[0] = 'x'", "error 3: only number can be assigned"},
      {"var b = Bytes.create(2); b['0'] = 1", "error 3: index must be a number"},
  };
  expect_all(cases);
}

// ++ and -- on a variable: the innermost one changes, the expression's value
// is the old or new number, and values that are not numbers keep their rules.
TEST_F(OperatorsTest, VariableIncrements) {
  const EvalCase cases[] = {
      {"var x = 1; function f(x) { x++; ++x; x--; return x; } f(10) * 10 + x", "111"},
      {"function g() { var counter = 3; counter++; var r = counter-- + ++counter; return r * 100 + counter; } g()",
       "804"},
      {"var total = 0; for (var i = 0; i < 5; i++) { total += i; } total", "10"},
      {"var n = NaN; n++; n", "NaN"},
      {"var s = 'a'; s++; s", "a1"},
      {"var t = true; t--", "error 3: implicit type conversion is prohibited"},
      {"function h() { return zz++; } h()", "error 2: [zz] is not defined"},
  };
  expect_all(cases);
}

TEST(NumericOp, RulesOnDoubles) {
  EXPECT_EQ(numeric_op(-7, 2, TK_PERCENT), -1);
  EXPECT_EQ(numeric_op(7, 2.9, TK_PERCENT), 1);          // |b| truncates to 2
  EXPECT_TRUE(std::isnan(numeric_op(7, 1e10 * 0, TK_PERCENT)));
  EXPECT_EQ(numeric_op(-1, 1, TK_SHL), -2);
  EXPECT_EQ(numeric_op(1, -1, TK_SHL), 0);               // count 255
  // Out of range reads as the 64-bit minimum.
  EXPECT_EQ(numeric_op(1e30, -1, TK_AMP), static_cast<double>(INT64_MIN));
  EXPECT_EQ(truncate_i32(-3.9), -3);
  EXPECT_EQ(truncate_i32(3e9), INT32_MIN);
}

// Foreign values read and write only the host block they were registered
// with; arithmetic may move them anywhere, and only natives can be called.
TEST_F(OperatorsTest, ForeignMemoryStaysInsideItsBlock) {
  // Gaps between the two blocks: on the stack they may lie side by side, and
  // a step out of one would then land, rightly, inside the other.
  struct {
    std::uint8_t before[16] = {};
    std::uint8_t writable[4] = {10, 20, 30, 40};
    std::uint8_t between[16] = {};
    const std::uint8_t fixed[2] = {1, 2};
    std::uint8_t after[16] = {};
  } memory;
  std::uint8_t* writable = memory.writable;
  const std::uint8_t* fixed = memory.fixed;
  set_property(e_, e_->run.global, "p", register_host_block(e_, writable, sizeof memory.writable, true));
  set_property(e_, e_->run.global, "r", register_host_block(e_, fixed, sizeof memory.fixed, false));
  const EvalCase cases[] = {
      {"p[1]", "20"},
      {"(p + 2)[0]", "30"},
      {"(p + 4) - p", "4"},
      {"(p + 3) - 1 == p + 2", "true"},
      {"p[0] = 7; p[0]", "7"},
      {"p[1] = 256", "error 3: only number 0 .. 255 can be assigned"},
      {"p['1'] = 1", "error 3: index must be a number"},
      {"p * 2", "error 3: invalid operands"},
      {"p + p", "error 3: invalid operands"},
      {"p + 'a'", "error 3: implicit type conversion is prohibited"},
  };
  expect_all(cases);
  EXPECT_EQ(writable[0], 7);
  // Every way out of a block is refused, whatever the message says.
  for (const char* src : {"(p + 5)[0]", "(p - 1)[0]", "(p + 5)[0] = 1", "p[4]", "p[-1] = 1", "(p + 4)[0]",
                          "r[0] = 1", "(print + 1)[0]", "print[0]", "var q = p + 1; q()", "p()", "(print + 1)()",
                          "(print - 1)()", "(p + 1).apply(null, [])", "mkstr(p + 5, 1)", "mkstr(print - 1, 1)"}) {
    EXPECT_EQ(eval(src).rfind("error 3: ", 0), 0u) << src;
  }
  EXPECT_EQ(fixed[0], 1);
  EXPECT_EQ(writable[3], 40);
}

// Moving a foreign value reads no memory, so it is allowed anywhere.
TEST_F(OperatorsTest, ForeignArithmeticMovesAnywhere) {
  std::uint8_t block[4] = {10, 20, 30, 40};
  set_property(e_, e_->run.global, "p", register_host_block(e_, block, sizeof block, true));
  const EvalCase cases[] = {
      {"print + 0 == print", "true"},
      {"(print + 0)('called'); 1", "1"},
      {"(print + 8) - print", "8"},
      {"(p - 3) + 3 == p", "true"},
      {"(p + 100) - p", "100"},
      {"(p + 1000)[-1000 + 1000]", "error 3: foreign pointer has no readable memory"},
      {"((p + 1000) - 1000)[1]", "20"},
      {"typeof (print - 1)", "foreign_ptr"},
  };
  expect_all(cases);
  EXPECT_EQ(log_, "called \r\n");
}

TEST_F(OperatorsTest, RemainderTakesTheSignOfTheLeftOperand) {
  // Magnitudes beyond 64 bits truncate to the 64-bit minimum; the sign of
  // the result still comes from the left operand alone.
  const EvalCase cases[] = {
      {"1e19 % 10", "8"},
      {"-1e19 % 10", "-8"},
      {"1e300 % 3", "2"},
      {"-1e300 % 3", "-2"},
      {"-9223372036854775808 % 7", "-1"},
      {"9223372036854775807 % 7", "1"},
      {"-5 % 3", "-2"},
      {"5 % -3", "2"},
      {"var x = 1e19; x %= 10; x", "8"},
  };
  expect_all(cases);
}

}  // namespace
}  // namespace corvane

// The engine's global functions and the members apply, toFixed and foreign
// byte reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/globals.h"
#include "tests/engine/script_fixture.h"

namespace corvane {
namespace {

// Host memory that scripts may read through the global `blk`.
char g_block[4] = {'a', 'b', 'c', 'd'};

// Fixture whose engine gets one extra global, `blk`, added by a host module before any script
// runs, so every test here can read `g_block` through it.
class GlobalsTest : public ScriptTest {
 protected:
  // Runs before each test body, so `blk` exists before the first `eval`.
  void SetUp() override {
    EngineHost host;
    // The lambda captures nothing; it reaches `g_block` as a namespace-level array, which is why
    // that block lives outside the fixture.
    host.modules.push_back([](Engine* e, Value global) {
      // `sizeof g_block` is 4, so the readable indices are 0 to 3; `blk[4]` and `mkstr(blk, 2, 3)`
      // (2 + 3 > 4) fall outside it below.
      set_property(e, global, "blk", register_host_block(e, g_block, sizeof g_block));
    });
    // The module is pushed first, so the list is complete when `start` gets the host.
    start(host);
  }
};

// `posts_` keeps each piece of output apart, while `log_` is their concatenation: one post per
// argument, each with a trailing space, then the line end.
TEST_F(GlobalsTest, PrintPostsEachValueWithASpace) {
  eval("print(1.5, true, null)");
  EXPECT_EQ(posts_, (std::vector<std::string>{"1.5 ", "true ", "null ", "\r\n"}));
  // Both buffers are cleared between calls so each expectation sees only that call's output.
  posts_.clear();
  log_.clear();
  eval("print()");
  EXPECT_EQ(log_, "\r\n");
  posts_.clear();
  log_.clear();
  // The array is printed as its elements joined by a comma.
  eval("print('a' + chr(0) + 'b', [1, 'x'])");
  EXPECT_EQ(log_, "a 1,x \r\n");  // cut at the zero byte
  posts_.clear();
  log_.clear();
  // The loop builds 1100 × 10 = 11,000 characters, yet the first post is 10,240 bytes long: one
  // printed value is cut short.
  eval("var s = 'xxxxxxxxxx'; var t = ''; for (var i = 0; i < 1100; i++) t = t + s; print(t)");
  EXPECT_EQ(posts_.at(0).size(), 10240u);  // 10,239 characters and the space
}

TEST_F(GlobalsTest, SmallFunctions) {
  // `chr` truncates 65.7 to 65 and accepts only numbers from 0 to 255. In the `mem` case, 17
  // doublings of one character give 2^17 = 131,072 characters. `gc` returns its argument, or
  // undefined without one.
  expect_all({
                {"chr(65.7)", "A"},
                {"typeof chr(0) + chr(0).length", "string1"},
                {"chr(256)", "null"},
                {"chr(-1)", "null"},
                {"chr('a')", "null"},
                {"isNaN(NaN)", "true"},
                {"isNaN('abc')", "false"},
                {"isNaN(0)", "false"},
                {"var m = mem(); m >= 0 && m <= 100", "true"},
                // A fresh engine is nearly empty; 128 KiB of live text reaches the cap.
                {"var m0 = mem(); var t = 'x'; for (var i = 0; i < 17; i++) t = t + t; "
                 "m0 < 10 && mem() == 100",
                 "true"},
                {"gc(false)", "false"},
                {"gc()", "undefined"},
                {"gc(1)", "1"},
                {"var kept = 'a string that lives'; gc(true); kept", "a string that lives"},
            });
}

// A `0x` prefix reads as hex and a leading `0` as octal (`'010'` gives 8). A radix outside 2 to 36
// gives NaN, while the text radix `'8'` still parses `'12'` as 12. A non-string argument is error
// 3.
TEST_F(GlobalsTest, ParseIntAndParseFloat) {
  expect_all({
                {"parseInt('12px')", "12"},
                {"parseInt('0x1A')", "26"},
                {"parseInt('010')", "8"},
                {"parseInt('  -42')", "-42"},
                {"parseInt('ff', 16)", "255"},
                {"parseInt('0x10', 16)", "16"},
                {"parseInt('z', 36)", "35"},
                {"parseInt('12', '8')", "12"},
                {"parseInt('10', 1)", "NaN"},
                {"parseInt('10', 37)", "NaN"},
                {"parseInt('px')", "NaN"},
                {"parseInt(5)", "error 3: string argument required"},
                {"parseFloat('3.25e2x')", "325"},
                {"parseFloat(' -0.5')", "-0.5"},
                {"parseFloat('abc')", "NaN"},
                {"parseFloat(null)", "error 3: string argument required"},
            });
}

// A global the host made keeps its name through the script's own reads of
// it: for-in still finds it, and an assignment by name or by member reaches
// the same variable.
TEST_F(GlobalsTest, HostGlobalsStayOneVariable) {
  // Three turns add `parseInt('4')` to give 12, for-in adds `parseInt`, and the replaced function
  // then answers 7 to the plain call, the indexed call and the member call: `12parseInt777`.
  EXPECT_EQ(eval("var s = 0; for (var i = 0; i < 3; i++) s = s + parseInt('4');"
                 "var seen = ''; for (var k in global) { if (k == 'parseInt') seen = k; }"
                 "parseInt = function (x) { return 7; };"
                 "'' + s + seen + parseInt('1') + global['parseInt']('2') + global.parseInt('3')"),
            "12parseInt777");
  // The reverse direction: a member store is seen by a plain-name read.
  EXPECT_EQ(eval("global.parseInt = 5; parseInt"), "5");
}

// The default mode escapes space, `&`, `!` and `'`; `'uri'` leaves `&`; `'cpn'` escapes `@` but
// not `!` or `'`. `unescape` takes hex in either case and leaves `%zz` and a trailing `%` as they
// are.
TEST_F(GlobalsTest, EscapeAndUnescape) {
  expect_all({
                {"escape('a b&c')", "a%20b%26c"},
                {"escape('a b&c', 'uri')", "a%20b&c"},
                {"escape(\"*@!'\", 'cpn')", "*%40!'"},
                {"escape(\"*@!'\")", "*@%21%27"},
                {"escape(chr(0xE4) + chr(0xB8) + chr(0xAD))", "%E4%B8%AD"},
                {"escape('x', 'nope')", "x"},
                {"escape('x', 3)", "error 3: argument 2 should be a string."},
                {"escape(1)", "error 3: string argument required"},
                {"unescape('%41%zz')", "A%zz"},
                {"unescape('%4a%4A%')", "JJ%"},
                {"unescape(escape('a b&c' + chr(200)))", "a b&c\xc8"},
                {"unescape([])", "error 3: string argument required"},
            });
}

// `die` raises error 3 with its text; a bad argument gets a message naming that argument and the
// type it was given.
TEST_F(GlobalsTest, DieAndObjectCreate) {
  expect_all({
                {"die('stop here')", "error 3: stop here"},
                {"die(5)", "error 3: msg should be a string, number given"},
                {"die()", "error 3: missing argument msg"},
                {"var p = {x: 3}; var o = Object.create(p); o.x", "3"},
                {"var q = Object.create(Object.create({y: 4})); q.y", "4"},
                {"Object.create([])", "error 3: proto should be a object, array given"},
            });
}

// With a non-array list `g` still runs, and an empty list leaves `a` undefined. `toFixed` stops at
// 20 decimals, and a negative count gives none.
TEST_F(GlobalsTest, ApplyAndToFixed) {
  expect_all({
                {"function f(a, b) { return this.x + a + b; } f.apply({x: 1}, [2, 3])", "6"},
                {"function g() { return typeof this; } g.apply(null, 7)", "null"},
                {"function h(a) { return a; } h.apply(null, [])", "undefined"},
                {"print.apply(null, ['via', 'apply'])", "undefined"},
                {"var n = 5; n.apply(null, [])", "error 3: calling non-callable"},
                {"(3.14159).toFixed(2)", "3.14"},
                {"(3.14159).toFixed()", "3"},
                {"(2.5).toFixed(25)", "2.50000000000000000000"},
                {"(1).toFixed(-3)", "1"},
                {"NaN.toFixed(2)", "NaN"},
            });
  // `print` called through `apply` still writes to the log, although the call's value is
  // undefined.
  EXPECT_NE(log_.find("via apply \r\n"), std::string::npos);
}

TEST_F(GlobalsTest, ForeignMemoryStaysInsideItsBlock) {
  // `blk[0]` is `'a'`, 97. `mkstr` takes (ptr, len), (ptr, offset, len) or (ptr, offset, len,
  // copy); an undefined offset counts as 0, and any range past byte 4 is refused.
  expect_all({
                {"blk[0]", "97"},
                {"blk[3]", "100"},
                {"blk['2']", "99"},
                {"blk[4]", "error 3: foreign index 4 is outside its memory block"},
                {"blk['x']", "error 3: foreign index must be a number"},
                {"print[0]", "error 3: foreign pointer has no readable memory"},
                {"mkstr(blk, 4)", "abcd"},
                {"mkstr(blk, 1, 2)", "bc"},
                {"mkstr(blk, 1, 3, true)", "bcd"},
                {"mkstr(blk, undefined, 2)", "ab"},
                {"mkstr(blk, 5)", "error 3: mkstr: range outside the host memory block"},
                {"mkstr(blk, 2, 3)", "error 3: mkstr: range outside the host memory block"},
                {"mkstr(blk, -1, 1)", "error 3: mkstr: range outside the host memory block"},
                {"mkstr(print, 1)", "error 3: mkstr: range outside the host memory block"},
                // Zero bytes read no memory, wherever the pointer points.
                {"mkstr(print, 0)", ""},
                {"mkstr(blk, 9, 0)", ""},
                {"mkstr(blk + 100, 0, 0, true)", ""},
                {"typeof mkstr(print, 0)", "string"},
                {"mkstr(blk)",
                 "error 3: mkstr takes 2, 3 or 4 arguments: (ptr, len), (ptr, offset, len) or (ptr, offset, len, copy)"},
                {"mkstr('s', 1)", "error 3: ptr should be a foreign pointer"},
                {"mkstr(blk, 's', 1)", "error 3: offset should be a number"},
                {"mkstr(blk, 'n')", "error 3: len should be a number"},
            });
  // Reads `blk` back from C++ through the global object, for a direct check of `foreign_byte`.
  Value blk = get_property(e_, e_->run.global, "blk");
  // The pointer is `g_block + 2` itself, so scripts read host memory in place rather than a copy.
  EXPECT_EQ(foreign_byte(e_, blk, 2, false), reinterpret_cast<std::uint8_t*>(g_block + 2));
  EXPECT_EQ(foreign_byte(e_, blk, 2, true), nullptr);  // registered read-only
}

}  // namespace
}  // namespace corvane

// The run loop through whole scripts: calls and receivers, dynamic scope,
// loops and switch, member access, errors with their traces, host calls,
// and the limits that stop runaway scripts.
#include <atomic>
#include <chrono>
#include <new>
#include <thread>

#include "engine/bytecode.h"
#include "engine/compiler.h"
#include "engine/interpreter.h"
#include "tests/engine/script_fixture.h"

namespace corvane {
namespace {

using InterpreterTest = ScriptTest;

TEST_F(InterpreterTest, CallsReceiversAndArguments) {
  const EvalCase cases[] = {
      {"var o = {f: function (a) { return this; }}; o.f(1) == o", "true"},
      {"var o = {v: 4, get: function () { return this.v; }}; o.get()", "4"},
      {"var f = function () { return this; }; typeof f(1)", "undefined"},
      {"var o = {f: function () { return this; }}; var g = o.f; typeof g()", "undefined"},
      {"var f = function (a, b) { return typeof b; }; f(1)", "undefined"},
      {"var f = function (a) { return a; }; f(1, 2, 3)", "1"},
      {"var f = function () { return; }; typeof f()", "undefined"},
      {"var f = function () { 5; }; typeof f()", "undefined"},
      {"var f = function (n) { if (n < 2) { return n; } return f(n - 1) + f(n - 2); }; f(15)", "610"},
      {"function sq(x) { return x * x; } sq(4)", "16"},
      {"later(1); function later(x) { return x; }", "error 2: [later] is not defined"},
      {"var f = function (a, b) { return a + b; }; f.apply(null, [2, 3])", "5"},
      {"var o = {k: 7}; var f = function () { return this.k; }; f.apply(o, [])", "7"},
      {"var n = 5; n(1)", "error 3: calling non-callable"},
      // Only the engine's natives are callable foreign values.
      {"(print + 1)()", "error 3: calling non-callable"},
      {"var m = [].push; (m + 0).apply([], [1])", "1"},
      {"'abc'(1)", "abc"},
      {"var f = function () { return function (x) { return x + 1; }; }; f()(2)", "3"},
  };
  expect_all(cases);
  EXPECT_EQ(depths(), "0/0/0/1/0");
}

// A call binds its parameters at once after the first time; every way a
// parameter list can end that early binding must give what SET_ARG gives.
TEST_F(InterpreterTest, ParametersBindAlikeOnEveryCall) {
  const EvalCase cases[] = {
      {"function f(a, a) { return a; } f(1, 2) + f(3, 4)", "6"},
      {"function f(a, longer, c) { return a + longer * c; } f(1, 2, 3) + f(1, 2, 3)", "14"},
      {"function f(a, b, c, d, e, g, h, i, j, k) { return (typeof k == 'undefined' ? 1000 : k) + j; } "
       "f(1, 2, 3, 4, 5, 6, 7, 8, 9, 10) + f(1, 2, 3, 4, 5, 6, 7, 8, 9)",
       "1028"},
      {"function f(a, b) { return typeof b; } f(1) + f(1, 2)", "undefinednumber"},
      {"function f() { var x = 3; return x; } f() + f()", "6"},
      // A parameter hides a global of its name, in the callee and in what it calls.
      {"var pz = 1; function g() { return pz; } function f(pz) { return g() + pz; } f(5) + f(6) + pz", "23"},
      // Recursion whose scopes fill the arenas over and over.
      {"function r(n, a, b) { if (n == 0) { return a + b; } return r(n - 1, b, a + b); } r(60, 0, 1)",
       "4052739537881"},
  };
  expect_all(cases);
  EXPECT_EQ(depths(), "0/0/0/1/0");
}

// A declaration and its assignment run as one step after PUSH_SCOPE; the
// name must still be declared where the lookups will look for it.
TEST_F(InterpreterTest, DeclarationsTakeTheirNameIntoTheInnermostScope) {
  const EvalCase cases[] = {
      {"var qq = 1; function f() { let qq = 2; return qq; } f() * 10 + qq", "21"},
      {"var longer1 = 1; function f() { let longer1 = 2; return longer1; } f() * 10 + longer1", "21"},
      {"function f() { let x; x = 5; let y = x + 1; return y; } f()", "6"},
      {"function f(a) { let a = a + 1; return a; } f(1)", "2"},
      {"var w = 1; var w = 2; { let w = 3; } w", "2"},
  };
  expect_all(cases);
  EXPECT_EQ(depths(), "0/0/0/1/0");
}

// A run that runs out of memory while it enters a function stops cleanly.
TEST_F(InterpreterTest, MemoryCapStopsDeepRecursion) {
  EngineHost host;
  host.memory_cap = std::size_t{4} << 20;
  host.max_call_depth = 1 << 30;
  start(host);
  EXPECT_EQ(eval("function f(a, b, c, d) { return f(a, b, c, d) + 1; } f(1, 2, 3, 4)"), "error 4: Out of memory!");
  EXPECT_EQ(depths(), "0/0/0/1/0");
}

TEST_F(InterpreterTest, NamesResolveInTheCallersScopes) {
  const EvalCase cases[] = {
      {"var x = 1; var f = function () { return x; }; var g = function () { var x = 2; return f(); }; g()", "2"},
      {"var f = function () { return y; }; var g = function () { var y = 3; return f(); }; g()", "3"},
      {"var f = function () { return y; }; f()", "error 2: [y] is not defined"},
      {"var h = function () { z = 5; }; var k = function () { var z = 1; h(); return z; }; k()", "5"},
      {"var w = 1; { var w = 2; } w", "1"},
      // A block that declares nothing has no scope; its names are those around it.
      {"var w = 1; { w = 2; } w", "2"},
      {"var f = function () { return v; }; var g = function () { var v = 4; if (v) { return f(); } }; g()", "4"},
      // A global name later declared in a caller's scope or as a parameter.
      {"var q = 1; var f = function () { return q; }; var a = f(); var g = function () { var q = 2; return f(); }; "
       "a * 10 + g()",
       "12"},
      {"var mm = 1; var f = function () { return mm; }; var g = function (mm) { return f(); }; f() * 10 + g(5)",
       "15"},
      {"var longname = 1; var f = function () { return longname; }; var g = function (longname) { return f(); }; "
       "f() * 10 + g(7)",
       "17"},
      {"typeof undeclared", "error 2: [undeclared] is not defined"},
  };
  expect_all(cases);
}

// Names of more than five bytes are found by value where they came from the
// same literal, and by text everywhere else: host-made globals, keys from
// JSON, names that a collection moved.
TEST_F(InterpreterTest, LongNamesResolveAsTheirTexts) {
  const EvalCase cases[] = {
      {"var counterValue = 1; function bump() { counterValue++; counterValue = counterValue + 1; return counterValue; } "
       "bump() * 10 + bump()",
       "35"},
      {"var sharedName = 1; function f(sharedName) { return sharedName; } f(7) * 10 + sharedName", "71"},
      {"function p(t) { return parseInt(t); } p('42') + p('8')", "50"},
      {"var o = JSON.parse('{\"longKey\": 1}'); o.longKey = 2; o.longKey += 3; o.longKey++; o.longKey", "6"},
      // Strings made and dropped on every turn: collections move the names.
      {"var longNameOne = 1; var s = ''; for (var i = 0; i < 20000; i++) { s = 'abcdefgh' + i; "
       "longNameOne = longNameOne + 1; } longNameOne + s.length",
       "20014"},
  };
  expect_all(cases);
}

// The lookups remember where the global object keeps a long name; a cell
// taken out must be forgotten at once, and only that one.
TEST_F(InterpreterTest, AGlobalTheHostTakesOutIsForgotten) {
  EXPECT_EQ(eval("var longGlobal = 1; var otherGlobal = 2; function read() { return longGlobal * 10 + otherGlobal; } "
                 "read()"),
            "12");
  ASSERT_EQ(delete_property(e_, e_->run.global, "longGlobal"), 0);
  EXPECT_EQ(eval("read()"), "error 2: [longGlobal] is not defined");
  set_property_value(e_, e_->run.global, make_string(e_, "longGlobal"), make_number(3));
  EXPECT_EQ(eval("otherGlobal = 4; read()"), "34");
}

TEST_F(InterpreterTest, LoopsSwitchAndForIn) {
  const EvalCase cases[] = {
      {"var s = 0; for (var i = 0; i < 10; i++) { if (i == 5) { continue; } if (i == 8) { break; } s += i; } s", "23"},
      {"var i = 0; while (i < 3) { i++; } i", "3"},
      {"var r = ''; switch (2) { case 1: r += 'a'; case 2: r += 'b'; case 3: r += 'c'; break; default: r += 'd'; } r",
       "bc"},
      {"var r = ''; switch ('2') { case 2: r += 'b'; break; default: r += 'd'; } r", "d"},
      {"var r = 'none'; switch (7) { case 1: r = 'a'; } r", "none"},
      {"var r = ''; switch (9) { default: r += 'd'; case 1: r += 'a'; } r", "da"},
      {"var r = ''; switch (-1) { case -1: r = 'neg'; } r", "neg"},
      {"var r = ''; switch (2.7) { case 2: r = 'two'; } r", "two"},
      {"var o = {}; o.a = 1; o.b = 2; var r = ''; for (var k in o) { r += k; } r", "ba"},
      {"var r = ''; for (var k in [7, 8]) { r += k; } r", "10"},
      {"for (var k in 5) { }", "error 3: can't iterate over non-object value"},
      {"var n = 0; for (var i = 0; i < 3; i++) { for (var j = 0; j < 3; j++) { if (j == 1) break; n++; } } n", "3"},
      {"break", "error 1: misplaced 'break'"},
      {"continue", "error 1: misplaced 'continue'"},
      {"return 1", "error 5: cannot return"},
      // continue inside a switch continues the loop around it, through nested switches.
      {"var t = 0, n = 0; while (t < 10) { t++; switch (t) { case 2: continue; } n++; } t * 100 + n", "1009"},
      {"var n = 0; for (var i = 0; i < 6; i++) { switch (i % 3) { case 0: switch (i) { default: { continue; } } "
       "case 1: n += 10; } n++; } n",
       "24"},
      {"var r = ''; for (var k in {a: 1, b: 2}) { switch (k) { default: continue; } r += k; } r", ""},
      {"switch (1) { case 1: continue; }", "error 1: misplaced 'continue'"},
      {"var f = function () { switch (1) { default: continue; } }; for (var i = 0; i < 2; i++) { f(); }",
       "error 1: misplaced 'continue'"},
      // A break in a function may not jump into its caller's loop.
      {"var f = function () { break; }; while (true) { f(); }", "error 1: misplaced 'break'"},
  };
  expect_all(cases);
}

TEST_F(InterpreterTest, BreakPopsTheScopesOpenedInsideTheLoop) {
  EXPECT_EQ(eval("while (true) { var a = 1; { var b = 2; { var c = 3; break; } } } c"), "error 2: [c] is not defined");
  EXPECT_EQ(eval("for (var i = 0; i < 2; i++) { { var d = i; continue; } } d"), "error 2: [d] is not defined");
  EXPECT_EQ(depths(), "0/0/0/1/0");
}

TEST_F(InterpreterTest, MemberAccess) {
  const EvalCase cases[] = {
      {"'abc'.indexOf('c')", "2"},
      {"'abc'[1]", "b"},
      {"[1, 2].join('-')", "1-2"},
      {"var a = [5, 6]; a[1] + a['0'] + a.length", "13"},
      {"var n = 3.14159; n.toFixed(2)", "3.14"},
      {"var p = {z: 9}; var o = Object.create(p); o.z", "9"},
      {"var p = {z: 9}; var o = Object.create(Object.create(p)); typeof o.missing", "undefined"},
      // Along the chain: an array (elements by number), a long prototype, a cycle.
      {"var o = {}; o.__p = [7, 8]; o['1'] + o[0]", "15"},
      {"var p = {}; for (var i = 0; i < 40; i++) p['k' + i] = i; var q = Object.create(Object.create(p)); q.k33",
       "33"},
      {"var c = {a: 1}; var d = Object.create(c); c.__p = d; typeof d.zz + d.a", "undefined1"},
      // length, read while collections move the strings, from a name made at
      // run time, as an own property, and on a value that has none.
      {"var junk = ''; var a = [1, 2, 3]; var s = 'abcdefgh'; var t = 0; for (var i = 0; i < 3; i++) {"
       " for (var j = 0; j < 50; j++) junk = junk + 'pad' + j; gc(); t = t + a.length + s.length; a.push(i); } t",
       "36"},
      {"var o = {length: 9}; var k = 'len' + 'gth'; '' + o.length + ([1, 2][k] + 'xyz'[k])", "95"},
      {"(7).length", "error 3: type error"},
      // Stores by short name into an object long enough for a name index.
      {"var o = {}; for (var i = 0; i < 40; i++) o['k' + i] = i; o.k5 = 99; o['k39'] = 1;"
       "var n = 0; for (var k in o) n++; '' + n + ':' + o.k5 + ':' + o.k39 + ':' + o.k6",
       "40:99:1:6"},
      {"var o = {apply: 1}; typeof o.apply", "foreign_ptr"},
      {"var u; u.x", "error 3: type error"},
      {"true.x", "error 3: type error"},
      {"var o = {}; o[{}]", "error 3: conversion from object to string is not supported"},
  };
  expect_all(cases);
}

// Runs a whole script through the runner and returns its log.
std::string run_logged(const char* text, EngineHost host = EngineHost{}) {
  std::string log;
  host.log = [&log](const char* p, std::size_t n) { log.append(p, n); };
  run_script(host, text, std::strlen(text), "a.js");
  return log;
}

TEST(RunnerReport, ErrorsCarryTheirTrace) {
  EXPECT_EQ(run_logged("var a = 1;\nvar b = 2;\ndie('boom');\n"), "SCRIPT: error: boom  at a.js:3\r\n\r\n");
  EXPECT_EQ(run_logged("print(x);"), "SCRIPT: error: [x] is not defined  at a.js:1\r\n\r\n");
  EXPECT_EQ(run_logged("var a = 1;\nvar b = 2;\nnope();"), "SCRIPT: error: [nope] is not defined  at a.js:3\r\n\r\n");
  EXPECT_EQ(run_logged("var f = function () {\n  return 1 + 'a';\n};\nvar x = 0;\nf();\n"),
            "SCRIPT: error: implicit type conversion is prohibited  at a.js:2\r\n  at a.js:5\r\n\r\n");
  EXPECT_EQ(run_logged("var a = 1;\nvar = 2;\n"), "SCRIPT: error: parse error at line 2: [= 2;\n]\r\n");
}

TEST_F(InterpreterTest, ErrorInsideAHostCallRestoresEveryStack) {
  const std::string before = depths();
  EXPECT_EQ(eval("var g = function () {\n  return missing;\n};\ng.apply(null, []);"),
            "error 2: [missing] is not defined");
  // The inner run's lines (the function, then every frame), then the outer run's.
  EXPECT_STREQ(stack_trace(e_), "  at t.js:2\r\n  at t.js:4\r\n  at t.js:4\r\n");
  EXPECT_EQ(depths(), before);
  EXPECT_EQ(e_->run.this_value, VALUE_UNDEFINED);
}

TEST_F(InterpreterTest, CallFunctionFromHostCode) {
  ASSERT_EQ(eval("var add = function (a, b) { return a + b + this.k; }; var bad = function () { return nope; }; 0"),
            "0");
  const std::string before = depths();
  Value self = make_object(e_);
  set_property(e_, self, "k", make_number(1));
  Value args[2] = {make_number(2), make_number(3)};
  Value out = VALUE_UNDEFINED;
  EXPECT_EQ(call_function(e_, &out, get_property(e_, e_->run.global, "add"), self, 2, args), 0);
  EXPECT_EQ(show(out), "6");
  EXPECT_EQ(depths(), before);

  Value text = make_string(e_, "42");
  EXPECT_EQ(call_function(e_, &out, get_property(e_, e_->run.global, "parseInt"), VALUE_UNDEFINED, 1, &text), 0);
  EXPECT_EQ(show(out), "42");
  EXPECT_EQ(depths(), before);

  EXPECT_EQ(call_function(e_, &out, get_property(e_, e_->run.global, "bad"), self, 0, nullptr), REFERENCE_ERROR);
  EXPECT_EQ(out, VALUE_UNDEFINED);
  EXPECT_EQ(depths(), before);
  EXPECT_EQ(e_->run.this_value, VALUE_UNDEFINED);

  EXPECT_EQ(call_function(e_, &out, make_number(1), self, 0, nullptr), TYPE_ERROR);
  EXPECT_STREQ(error_text(e_), "calling non-callable");
}

TEST_F(InterpreterTest, UnknownOpcodeStopsTheRun) {
  for (std::uint8_t op : {std::uint8_t{5}, std::uint8_t{OPCODE_COUNT}, std::uint8_t{255}}) {
    std::uint32_t start = e_->code.length;
    ASSERT_EQ(compile_script(e_, "u.js", "1", 1), 0);
    CodePart* part = const_cast<CodePart*>(find_part(e_, start));
    std::uint32_t first = part_code_start(*part) - part->start;
    part->bytes[first] = op;
    Value out = VALUE_NULL;
    EXPECT_EQ(run_interpreter(e_, start, &out), INTERNAL_ERROR);
    EXPECT_EQ(error_text(e_), "Unknown opcode: " + std::to_string(op) + ", off " + std::to_string(start) + "+" +
                                  std::to_string(first));
    EXPECT_EQ(out, VALUE_UNDEFINED);
    EXPECT_EQ(depths(), "0/0/0/1/0");
  }
}

TEST_F(InterpreterTest, EndlessRecursionHitsTheCallDepthLimit) {
  EngineHost host;
  host.max_call_depth = 200;
  start(host);
  EXPECT_EQ(eval("var f = function () { return f(); }; f()"),
            "error 4: call stack overflow: more than 200 nested calls");
  EXPECT_EQ(depths(), "0/0/0/1/0");
  // The default limit holds too, and recursion through host calls as well.
  start(EngineHost{});
  EXPECT_EQ(eval("var f = function (n) { return f(n + 1); }; f(0)").rfind("error 4: call stack overflow", 0), 0u);
  EXPECT_EQ(eval("var g = function () { return g.apply(null, []); }; g()").rfind("error 4: call stack overflow", 0),
            0u);
  EXPECT_EQ(eval("1 + 1"), "2");
}

TEST_F(InterpreterTest, CancelFlagStopsAnEndlessLoop) {
  std::atomic<bool> cancel{true};
  EngineHost host;
  host.cancel = &cancel;
  start(host);
  EXPECT_EQ(eval("var i = 0; while (true) { i++; }"), "error 9: User canceled");
  EXPECT_EQ(depths(), "0/0/0/1/0");

  // Set from another thread while the script runs.
  cancel = false;
  std::thread stopper([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    cancel = true;
  });
  EXPECT_EQ(eval("var f = function () { while (true) { } }; f()"), "error 9: User canceled");
  stopper.join();
}

// The element index covers the dense part of an array only, and its memory
// counts against the cap: stores that double their distance each time cost
// next to nothing, and a sparse splice runs in a small cap.
TEST_F(InterpreterTest, ArrayIndexStaysWithinTheElementsThatExist) {
  EngineHost host;
  host.memory_cap = std::size_t{2} << 20;
  start(host);
  EXPECT_EQ(eval("var a = []; var i = 0; while (i < 8) { a[i] = i; i++; }"
                 "var n = 0; for (var j = 0; j < 40; j++) { i = 2 * i + 64; a[i] = j; n++; }"
                 "'' + n + ' ' + a[7] + ' ' + a[i] + ' ' + (a.length - i)"),
            "40 7 39 1");
  EXPECT_LT(e_->heap.memory_used, host.memory_cap);
  EXPECT_EQ(eval("var b = []; b[4000000000] = 1; b.splice(0, 0, 5); b.splice(0, 1); typeof b[0] + ' ' + b[4000000000]"),
            "undefined 1");
}

// A splice over many elements looks at the cancel flag as it goes: the run
// loop alone looks only once every 1024 calls and loop turns.
TEST_F(InterpreterTest, CancelFlagEndsALongSplice) {
  std::atomic<bool> cancel{false};
  EngineHost host;
  host.cancel = &cancel;
  start(host);
  Value a = make_array(e_);
  add_root(e_, &a);
  for (int i = 0; i < 200000; ++i) array_set(e_, a, static_cast<std::uint64_t>(i) * 1000, make_number(i));
  set_property(e_, e_->run.global, "sparse", a);
  cancel = true;
  EXPECT_EQ(eval("sparse.splice(0, 1)"), "error 9: User canceled");
  cancel = false;
  // What was not moved is still there, and the array is whole.
  EXPECT_EQ(eval("'' + sparse[199999000] + ' ' + sparse.length"), "199999 199999001");
  remove_root(e_, &a);
}

TEST_F(InterpreterTest, MemoryCapStopsTheScriptCleanly) {
  EngineHost host;
  host.memory_cap = std::size_t{8} << 20;
  start(host);
  EXPECT_EQ(eval("var s = 'xxxxxxxx'; while (true) { s = s + s; }"), "error 4: Out of memory!");
  EXPECT_EQ(depths(), "0/0/0/1/0");
  start(host);
  EXPECT_EQ(eval("var a = []; var i = 0; while (true) { a[i] = {v: i}; i++; }"), "error 4: Out of memory!");
  EXPECT_EQ(depths(), "0/0/0/1/0");
}

TEST_F(InterpreterTest, GarbageIsCollectedBetweenInstructions) {
  EXPECT_EQ(eval("var n = 0; for (var i = 0; i < 200000; i++) { var o = {a: i, b: 'a longer string ' + i}; n++; } n"),
            "200000");
  EXPECT_LT(e_->heap.objects.total_cells, 20000u);
  EXPECT_LT(e_->heap.properties.total_cells, 40000u);
  EXPECT_LT(e_->pools.strings.size(), 100000u);
}

// Natives whose work grows with their input stay under the memory cap and
// stop when the host asks; memory the C++ library cannot get is a clean error.
TEST_F(InterpreterTest, LongNativeCallsObeyTheCapAndStop) {
  std::atomic<bool> cancel{true};
  EngineHost host;
  host.cancel = &cancel;
  start(host);
  EXPECT_EQ(eval("var a = []; a[300000] = 1; JSON.stringify(a)"), "error 9: User canceled");
  host = EngineHost{};
  host.memory_cap = std::size_t{2} << 20;
  start(host);
  EXPECT_EQ(eval("var a = []; a[1000000] = 1; JSON.stringify(a).length"), "error 4: Out of memory!");
  EXPECT_EQ(eval("Bytes.create(700000).hex().length"), "error 4: Out of memory!");
  EXPECT_EQ(eval("Bytes.create(300000).hex().length"), "600000");
  EXPECT_EQ(eval("var b = Bytes.create(3); b[0] = 1; b[2] = 171; b.hex() + b.hex(true) + b.sub(0, 1).hex()"),
            "0100ab0100AB01");
}

TEST_F(InterpreterTest, BadAllocInANativeEndsTheRunCleanly) {
  EngineHost host;
  host.modules.push_back([](Engine* e, Value global) {
    set_method(e, global, "hungry", [](Engine*) { throw std::bad_alloc(); });
  });
  start(host);
  const std::string before = depths();
  EXPECT_EQ(eval("var f = function () { return hungry(); }; f() + 1"), "error 4: Out of memory!");
  EXPECT_EQ(eval("hungry.apply(null, [])"), "error 4: Out of memory!");
  EXPECT_EQ(depths(), before);
  EXPECT_EQ(eval("1 + 1"), "2");
}

// An engine whose globals could not all be registered runs nothing and says why.
TEST_F(InterpreterTest, FailedSetupIsReportedByEveryRun) {
  EngineHost host;
  host.memory_cap = 16;
  start(host);
  EXPECT_EQ(eval("1"), "error 4: Out of memory!");
  host = EngineHost{};
  host.modules.push_back([](Engine* e, Value) { set_error(e, TYPE_ERROR, "module could not register"); });
  start(host);
  EXPECT_EQ(eval("1"), "error 3: module could not register");
  EXPECT_EQ(eval("2"), "error 3: module could not register");
}

}  // namespace
}  // namespace corvane

// The engine's global functions and the members apply, toFixed and foreign
// byte reads.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/globals.h"
#include "engine/sink.h"

namespace corvane {
namespace {

// Host memory that scripts may read through the global `blk`.
char g_block[4] = {'a', 'b', 'c', 'd'};

struct Case {
  const char* src;
  std::string expected;
};

class GlobalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_.log = [this](const char* p, std::size_t n) { posts_.emplace_back(p, n); };
    host_.modules.push_back([](Engine* e, Value global) {
      set_property(e, global, "blk", -1, register_host_block(e, g_block, sizeof g_block));
    });
    e_ = create_engine(host_);
  }
  void TearDown() override { destroy_engine(e_); }

  // The display form of the last expression, or "error: <text>".
  std::string eval(const std::string& src) {
    Value out = VALUE_UNDEFINED;
    if (execute(e_, "t.js", src.data(), src.size(), &out) != NO_ERROR) return std::string("error: ") + error_text(e_);
    FixedSink<512> s;
    format_value(e_, out, s);
    return std::string(s.data, s.length);
  }
  void check_all(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(eval(c.src), c.expected) << c.src;
  }
  std::string log() {
    std::string all;
    for (const std::string& p : posts_) all += p;
    return all;
  }

  EngineHost host_;
  Engine* e_ = nullptr;
  std::vector<std::string> posts_;
};


TEST_F(GlobalsTest, PrintPostsEachValueWithASpace) {
  eval("print(1.5, true, null)");
  EXPECT_EQ(posts_, (std::vector<std::string>{"1.5 ", "true ", "null ", "\r\n"}));
  posts_.clear();
  eval("print()");
  EXPECT_EQ(log(), "\r\n");
  posts_.clear();
  eval("print('a' + chr(0) + 'b', [1, 'x'])");
  EXPECT_EQ(log(), "a 1,x \r\n");  // cut at the zero byte
  posts_.clear();
  eval("var s = 'xxxxxxxxxx'; var t = ''; for (var i = 0; i < 1100; i++) t = t + s; print(t)");
  EXPECT_EQ(posts_.at(0).size(), 10240u);  // 10,239 characters and the space
}

TEST_F(GlobalsTest, SmallFunctions) {
  check_all({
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

TEST_F(GlobalsTest, ParseIntAndParseFloat) {
  check_all({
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
                {"parseInt(5)", "error: string argument required"},
                {"parseFloat('3.25e2x')", "325"},
                {"parseFloat(' -0.5')", "-0.5"},
                {"parseFloat('abc')", "NaN"},
                {"parseFloat(null)", "error: string argument required"},
            });
}

TEST_F(GlobalsTest, EscapeAndUnescape) {
  check_all({
                {"escape('a b&c')", "a%20b%26c"},
                {"escape('a b&c', 'uri')", "a%20b&c"},
                {"escape(\"*@!'\", 'cpn')", "*%40!'"},
                {"escape(\"*@!'\")", "*@%21%27"},
                {"escape(chr(0xE4) + chr(0xB8) + chr(0xAD))", "%E4%B8%AD"},
                {"escape('x', 'nope')", "x"},
                {"escape('x', 3)", "error: argument 2 should be a string."},
                {"escape(1)", "error: string argument required"},
                {"unescape('%41%zz')", "A%zz"},
                {"unescape('%4a%4A%')", "JJ%"},
                {"unescape(escape('a b&c' + chr(200)))", "a b&c\xc8"},
                {"unescape([])", "error: string argument required"},
            });
}

TEST_F(GlobalsTest, DieAndObjectCreate) {
  check_all({
                {"die('stop here')", "error: stop here"},
                {"die(5)", "error: msg should be a string, number given"},
                {"die()", "error: missing argument msg"},
                {"var p = {x: 3}; var o = Object.create(p); o.x", "3"},
                {"var q = Object.create(Object.create({y: 4})); q.y", "4"},
                {"Object.create([])", "error: proto should be a object, array given"},
            });
}

TEST_F(GlobalsTest, ApplyAndToFixed) {
  check_all({
                {"function f(a, b) { return this.x + a + b; } f.apply({x: 1}, [2, 3])", "6"},
                {"function g() { return typeof this; } g.apply(null, 7)", "null"},
                {"function h(a) { return a; } h.apply(null, [])", "undefined"},
                {"print.apply(null, ['via', 'apply'])", "undefined"},
                {"var n = 5; n.apply(null, [])", "error: calling non-callable"},
                {"(3.14159).toFixed(2)", "3.14"},
                {"(3.14159).toFixed()", "3"},
                {"(2.5).toFixed(25)", "2.50000000000000000000"},
                {"(1).toFixed(-3)", "1"},
                {"NaN.toFixed(2)", "NaN"},
            });
  EXPECT_NE(log().find("via apply \r\n"), std::string::npos);
}

TEST_F(GlobalsTest, ForeignMemoryStaysInsideItsBlock) {
  check_all({
                {"blk[0]", "97"},
                {"blk[3]", "100"},
                {"blk['2']", "99"},
                {"blk[4]", "error: foreign index 4 is outside its memory block"},
                {"blk['x']", "error: foreign index must be a number"},
                {"print[0]", "error: foreign pointer has no readable memory"},
                {"mkstr(blk, 4)", "abcd"},
                {"mkstr(blk, 1, 2)", "bc"},
                {"mkstr(blk, 1, 3, true)", "bcd"},
                {"mkstr(blk, undefined, 2)", "ab"},
                {"mkstr(blk, 5)", "error: mkstr: range outside the host memory block"},
                {"mkstr(blk, 2, 3)", "error: mkstr: range outside the host memory block"},
                {"mkstr(blk, -1, 1)", "error: mkstr: range outside the host memory block"},
                {"mkstr(print, 1)", "error: mkstr: range outside the host memory block"},
                // Zero bytes read no memory, wherever the pointer points.
                {"mkstr(print, 0)", ""},
                {"mkstr(blk, 9, 0)", ""},
                {"mkstr(blk + 100, 0, 0, true)", ""},
                {"typeof mkstr(print, 0)", "string"},
                {"mkstr(blk)",
                 "error: mkstr takes 2, 3 or 4 arguments: (ptr, len), (ptr, offset, len) or (ptr, offset, len, copy)"},
                {"mkstr('s', 1)", "error: ptr should be a foreign pointer"},
                {"mkstr(blk, 's', 1)", "error: offset should be a number"},
                {"mkstr(blk, 'n')", "error: len should be a number"},
            });
  Value blk = get_property(e_, e_->global, "blk");
  EXPECT_EQ(foreign_byte(e_, blk, 2, false), reinterpret_cast<std::uint8_t*>(g_block + 2));
  EXPECT_EQ(foreign_byte(e_, blk, 2, true), nullptr);  // registered read-only
}

}  // namespace
}  // namespace corvane

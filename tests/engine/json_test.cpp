// JSON text in both directions and the event scanner.
#include <cstring>
#include <string>
#include <vector>

#include "engine/json.h"
#include "tests/engine/script_fixture.h"

namespace corvane {
namespace {

// Scanner events as "kind name=text" lines.
std::string events_of(const std::string& text, long* rc) {
  // The callback appends through the user pointer; *rc gets json_walk's result, read here as the
  // offset just past the first whole value or a negative code.
  std::string out;
  *rc = json_walk(text.data(), text.size(),
                  [](const JsonEvent& ev, void* user) {
                    static const char* kinds[] = {"str", "num", "true", "false", "null", "{", "}", "[", "]"};
                    auto& o = *static_cast<std::string*>(user);
                    o += kinds[ev.kind];
                    if (ev.name) o += " " + std::string(ev.name, ev.name_length);
                    // Close events carry the container's whole source text, and strings carry
                    // their bytes between the quotes with escapes as written.
                    if (ev.text) o += "=" + std::string(ev.text, ev.length);
                    o += ";";
                  },
                  &out);
  return out;
}

TEST(JsonWalk, EventsCarryNamesAndSourceText) {
  long rc;
  // Array members are named by index, and each close repeats its name. 25 is the leading blank
  // plus the 24-byte object; the trailing word is never read.
  EXPECT_EQ(events_of(R"( {"a": [1, "x\n"], b: {}} tail)", &rc),
            "{;[ a;num 0=1;str 1=x\\n;] a=[1, \"x\\n\"];{ b;} b={};}={\"a\": [1, \"x\\n\"], b: {}};");
  EXPECT_EQ(rc, 25);
}

// A positive result counts the bytes taken, -2 means the text ended inside a value, and -1 means a
// byte that cannot go on. Missing and trailing commas, bare names, signed hex and leading zeros
// pass; a bare name starting with _, a raw tab in a string and \x do not.
TEST(JsonWalk, TolerantAndBrokenForms) {
  struct {
    const char* text;
    long rc;
  } cases[] = {
      {"[1 2,]", 6},      {"{a:1,}", 6},       {"1 xyz", 1},        {"-0x1F", 5},      {"007", 3},
      {"1.5e+3", 6},      {"truex", 4},        {"\"\\u12aF\"", 8},  {"\"\xC3\xA9\"", 4},
      {"", -2},           {"{", -2},           {"tru", -2},         {"[1,", -2},       {"\"abc", -2},
      {"1.", -2},         {"-", -2},           {"{\"a\"", -2},      {"x", -1},         {"[,1]", -1},
      {"{1:2}", -1},      {"{a 1}", -1},       {"\"\\x\"", -1},     {"\"\\u12g4\"", -1}, {"\"a\tb\"", -1},
      {"1.x", -1},        {"0xg", -1},         {"nul!", -1},        {"{_a:1}", -1},
  };
  for (const auto& c : cases) {
    long rc;
    events_of(c.text, &rc);
    EXPECT_EQ(rc, c.rc) << c.text;
  }
}

// Each '[' raises its event before the text runs out, so all 200000 are counted and the result is
// -2; once closed, the 400000 bytes are one value.
TEST(JsonWalk, DeepNestingDoesNotRecurse) {
  long rc;
  std::string open(200000, '[');
  std::size_t count = 0;
  rc = json_walk(open.data(), open.size(), [](const JsonEvent&, void* u) { ++*static_cast<std::size_t*>(u); },
                 &count);
  EXPECT_EQ(rc, -2);
  EXPECT_EQ(count, 200000u);
  std::string closed = open + std::string(200000, ']');
  rc = json_walk(closed.data(), closed.size(), [](const JsonEvent&, void*) {}, nullptr);
  EXPECT_EQ(rc, 400000);
}

TEST(JsonUnescape, EscapesAndFailures) {
  char out[16];
  // 18 bytes in (a, eight two-byte escapes and z) decode to 10 bytes out.
  EXPECT_EQ(json_unescape(R"(a\"\\\/\b\f\n\r\tz)", 18, out, sizeof out), 10);
  EXPECT_EQ(std::string(out, 10), "a\"\\/\b\f\n\r\tz");
  EXPECT_EQ(json_unescape(R"(\u0041)", 6, out, sizeof out), -1);
  EXPECT_EQ(json_unescape(R"(\q)", 2, out, sizeof out), -1);
  EXPECT_EQ(json_unescape("ab\\", 3, out, sizeof out), -2);
  EXPECT_EQ(json_unescape("abcdef", 6, out, 4), -1);  // never past the output
}

using JsonScript = ScriptTest;

TEST_F(JsonScript, Stringify) {
  // Members come out newest first; undefined and functions become null in arrays and vanish from
  // objects; a back-reference prints [Circular], but a shared acyclic object is written twice.
  const EvalCase cases[] = {
      {"JSON.stringify({a: 1, b: 'x'})", R"({"b":"x","a":1})"},
      {"JSON.stringify(JSON.parse('{\"a\":1,\"b\":2}'))", R"({"b":2,"a":1})"},
      {"function f() {} JSON.stringify([1, undefined, f, print])", "[1,null,null,null]"},
      {"JSON.stringify({u: undefined, f: print, n: null})", R"({"n":null})"},
      {"JSON.stringify(undefined)", ""},
      {"JSON.stringify()", "error 3: missing a value to stringify"},
      {"var o = {}; o.s = o; JSON.stringify(o)", R"({"s":[Circular]})"},
      {"var x = {k: 1}; JSON.stringify([x, x])", R"([{"k":1},{"k":1}])"},
      {"var l = [1]; l.push(l); JSON.stringify({l: l})", R"({"l":[1,[Circular]]})"},
      {"JSON.stringify('a\"b\\\\c')", R"("a\"b\\c")"},
      {"JSON.stringify('\\t\\n\\r\\b\\f')", R"("\t\n\r\b\f")"},
      {"'' + JSON.stringify(1.5) + ' ' + JSON.stringify(2) + ' ' + JSON.stringify(0/0)", "1.5 2 NaN"},
      {"JSON.stringify(Bytes.create(2))", R"("<bytes>")"},
      {"JSON.stringify([true, false, null, -0.25])", "[true,false,null,-0.25]"},
      {"var h = []; h[2] = 1; JSON.stringify(h)", "[null,null,1]"},
  };
  expect_all(cases);
}

TEST_F(JsonScript, StringifyQuotesControlBytes) {
  EXPECT_EQ(eval("JSON.stringify(chr(11) + chr(1) + chr(31) + chr(127) + chr(200))"),
            std::string("\"\\v\\u0001\\u001f\x7f\xc8\""));
}

TEST_F(JsonScript, Parse) {
  const EvalCase cases[] = {
      {"JSON.stringify(JSON.parse('[1 2,]'))", "[1,2]"},
      {"JSON.parse('{a:1}').a", "1"},
      {"JSON.parse('1 xyz')", "1"},
      {"JSON.parse('')", "undefined"},
      {"JSON.parse('{')", "undefined"},
      {"JSON.parse('tru')", "undefined"},
      {"JSON.parse('[1, 2, x]')", "undefined"},
      {"JSON.parse('\"a\\\\nb\"') == 'a\\nb'", "true"},
      {"JSON.parse('\"\\\\u0041\"')", "error 3: invalid JSON string"},
      {"JSON.parse('{\"a\":1,\"a\":2}').a", "2"},
      {"var o = JSON.parse('{\"\":1}'); var n = 0; for (var k in o) n++; '' + n + ':' + o['']", "1:1"},
      {"var o = JSON.parse('{\"k\\\\\"\":5}'); var k2; for (var k in o) k2 = k; '' + k2.length + ':' + k2", "3:k\\\""},
      {"var a = JSON.parse(' [ {\"x\": [true, null]} , \"s\" ] '); '' + a.length + ':' + JSON.stringify(a[0].x) + ':' + a[1]",
       "2:[true,null]:s"},
      {"JSON.parse('-0x10')", "-16"},
      {"JSON.parse('1.5e2')", "150"},
      {"JSON.parse(5)", "error 3: string argument required"},
      {"JSON.parse()", "error 3: string argument required"},
  };
  expect_all(cases);
}

TEST_F(JsonScript, RoundTrip) {
  // Members come back newest first, so one round trip reverses each object.
  EXPECT_EQ(eval("var t = '{\"site\":{\"code\":7,\"name\":\"n\\\\\"q\"},\"tags\":[\"a\",1.25,false,null,[]],\"id\":-3}';"
                 "var once = JSON.stringify(JSON.parse(t)); once != t && JSON.stringify(JSON.parse(once)) == t"),
            "true");
}

// 200000 wraps of 1 print as 200000 '[', the digit and 200000 ']': 400001 characters.
TEST_F(JsonScript, DeepNestingNeverCrashes) {
  // Stringifying works at any depth; parsing a truncated text gives undefined.
  EXPECT_EQ(eval("var a = 1; for (var i = 0; i < 200000; i++) a = [a]; JSON.stringify(a).length"), "400001");
  // Doubling stops at 262144 '[' and the slice keeps 200000 opens with nothing closed.
  EXPECT_EQ(eval("var s = '['; while (s.length < 200000) s = s + s; s = s.slice(0, 200000); typeof JSON.parse(s)"),
            "undefined");
  // Here 100000 opens and 100000 closes parse and print back as 200000 characters.
  EXPECT_EQ(eval("var o = '['; var c = ']'; while (o.length < 100000) { o = o + o; c = c + c; }"
                 "JSON.stringify(JSON.parse(o.slice(0, 100000) + c.slice(0, 100000))).length"),
            "200000");
}

}  // namespace
}  // namespace corvane

/*
 * Tests the script compiler through its disassembly: each case compiles a snippet into the fixture
 * engine, lists only the code that compile added, and compares it with an expected template. In
 * that template `<x>` stands for reading variable x, and jumps are rewritten as instruction
 * indexes, so an expectation still holds when an operand's byte width changes. Other tests cover
 * syntax error texts and stop positions, the nesting and recursion limits, the byte layout of a
 * compiled part and its line map, the varint codec, the disassembler entry points, and random
 * truncated text. Parts pile up in one code space: each successful compile appends one, and a
 * failed compile must leave its length and part list as they were.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/api.h"
#include "engine/bytecode.h"
#include "engine/compiler.h"
#include "engine/disassembler.h"
#include "engine/engine.h"

namespace corvane {
namespace {

class CompilerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    e_ = create_engine(EngineHost{});
    ASSERT_NE(e_, nullptr);
  }
  void TearDown() override { destroy_engine(e_); }

  // Compiles src; the listing of the new part with offsets, or "error: ...".
  std::string listing(const std::string& src) {
    // The code space only grows, so its length before compiling is where the new part will start;
    // a failed compile must not have moved it.
    std::uint32_t start = e_->code.length;
    if (compile_script(e_, "t.js", src.data(), src.size()) != 0) {
      EXPECT_EQ(e_->code.length, start);
      return std::string("error: ") + error_text(e_);
    }
    return disassemble(e_, start, e_->code.length);
  }

  // The listing without offsets, instructions joined by "; ", jump targets
  // given as "->#n" (the index of the target instruction) and the final EXIT
  // left out. `<x>` in the expectation stands for reading the variable x.
  std::string ops(const std::string& src) {
    // Each listing line reads "offset: instruction"; mapping offsets to line indexes lets jump
    // targets be printed as instruction numbers, which do not depend on how many bytes each
    // operand took.
    std::string text = listing(src);
    if (text.rfind("error: ", 0) == 0) return text;
    std::vector<std::string> lines;
    std::map<long, std::size_t> index;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      std::size_t colon = line.find(": ");
      // std::stol stops at the colon and reads just the offset.
      index[std::stol(line.substr(0, colon))] = lines.size();
      lines.push_back(line.substr(colon + 2));
    }
    std::string out;
    // Matches the disassembler's jump operand, a distance followed by "->" and the absolute
    // target, and captures the target. The distance is dropped, and a target that starts no listed
    // instruction prints as "?offset".
    static const std::regex jump(R"( -?\d+ ->(-?\d+))");
    // The last line is kept out of the result and checked to be EXIT instead.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      std::string line, rest = lines[i];
      std::smatch m;
      while (std::regex_search(rest, m, jump)) {
        auto it = index.find(std::stol(m[1]));
        line += m.prefix().str() + " ->" + (it == index.end() ? "?" + m[1].str() : "#" + std::to_string(it->second));
        rest = m.suffix();
      }
      out += (out.empty() ? "" : "; ") + line + rest;
    }
    EXPECT_EQ(lines.back(), "EXIT");
    return out;
  }

  // Turns each <name> into GET_VAR "name", so <a> matches the instruction that reads variable a.
  static std::string expand(const std::string& expected) {
    static const std::regex var(R"(<(\w+)>)");
    return std::regex_replace(expected, var, "GET_VAR \"$1\"");
  }

  // The part added by the latest successful compile, which sits on top of parts.
  const CodePart& last_part() {
    return e_->code.parts.top();
  }

  Engine* e_ = nullptr;
};

struct Case {
  const char* src;
  const char* code;
};

// Higher precedence is emitted first, left-associative operators reduce pairwise from the left,
// and assignment nests to the right. A place to change becomes a reference: a name is PUSH_STR
// plus FIND_SCOPE, and a member pushes the object and the key and then SWAP. Only a read of the
// member's value adds GET.
TEST_F(CompilerTest, ExpressionTemplates) {
  const Case cases[] = {
      // precedence and associativity
      {"a + b * c", "<a>; <b>; <c>; EXPR TK_STAR; EXPR TK_PLUS"},
      {"(a + b) * c", "<a>; <b>; EXPR TK_PLUS; <c>; EXPR TK_STAR"},
      {"a - b - c", "<a>; <b>; EXPR TK_MINUS; <c>; EXPR TK_MINUS"},
      {"a % b / c", "<a>; <b>; EXPR TK_PERCENT; <c>; EXPR TK_SLASH"},
      {"a << b < c == d & e ^ f | g",
       "<a>; <b>; EXPR TK_SHL; <c>; EXPR TK_LT; <d>; EXPR TK_EQ; <e>; EXPR TK_AMP; <f>; EXPR TK_CARET; "
       "<g>; EXPR TK_PIPE"},
      {"a | b ^ c & d !== e >>> f", "<a>; <b>; <c>; <d>; <e>; <f>; EXPR TK_USHR; EXPR TK_STRICT_NE; EXPR TK_AMP; "
                                    "EXPR TK_CARET; EXPR TK_PIPE"},
      {"a <= b >= c", "<a>; <b>; EXPR TK_LE; <c>; EXPR TK_GE"},
      // assignment and references
      {"x = y = 1", "PUSH_STR \"x\"; FIND_SCOPE; PUSH_STR \"y\"; FIND_SCOPE; PUSH_INT 1; EXPR TK_ASSIGN; EXPR TK_ASSIGN"},
      {"x += 2", "PUSH_STR \"x\"; FIND_SCOPE; PUSH_INT 2; EXPR TK_PLUS_ASSIGN"},
      {"x >>>= y", "PUSH_STR \"x\"; FIND_SCOPE; <y>; EXPR TK_USHR_ASSIGN"},
      {"o.p = 1", "<o>; PUSH_STR \"p\"; SWAP; PUSH_INT 1; EXPR TK_ASSIGN"},
      {"a[0] = b.c", "<a>; PUSH_INT 0; SWAP; <b>; PUSH_STR \"c\"; SWAP; GET; EXPR TK_ASSIGN"},
      {"a.b.c = 1", "<a>; PUSH_STR \"b\"; SWAP; GET; PUSH_STR \"c\"; SWAP; PUSH_INT 1; EXPR TK_ASSIGN"},
      // prefix and postfix
      {"-x", "<x>; EXPR TK_UNARY_MINUS"},
      {"+x", "<x>; EXPR TK_UNARY_PLUS"},
      {"!!x", "<x>; EXPR TK_BANG; EXPR TK_BANG"},
      {"~-x", "<x>; EXPR TK_UNARY_MINUS; EXPR TK_TILDE"},
      {"typeof x", "<x>; EXPR TK_TYPEOF"},
      {"x++", "PUSH_STR \"x\"; FIND_SCOPE; EXPR TK_POST_INC"},
      {"a[i]--", "<a>; <i>; SWAP; EXPR TK_POST_DEC"},
      {"o.n++", "<o>; PUSH_STR \"n\"; SWAP; EXPR TK_POST_INC"},
      {"++x", "PUSH_STR \"x\"; FIND_SCOPE; EXPR TK_INC"},
      {"--x", "PUSH_STR \"x\"; FIND_SCOPE; EXPR TK_DEC"},
      // prefix ++/-- on a member leaves the reference of the last link
      {"++o.n", "<o>; PUSH_STR \"n\"; SWAP; EXPR TK_INC"},
      {"--a[i]", "<a>; <i>; SWAP; EXPR TK_DEC"},
      {"++a.b[c]", "<a>; PUSH_STR \"b\"; SWAP; GET; <c>; SWAP; EXPR TK_INC"},
      {"-++o.n", "<o>; PUSH_STR \"n\"; SWAP; EXPR TK_INC; EXPR TK_UNARY_MINUS"},
      // a statement after a postfix operator reads its variable
      {"i++\nf()", "PUSH_STR \"i\"; FIND_SCOPE; EXPR TK_POST_INC; DROP; <f>; ARGS; CALL"},
      // calls
      {"o.m(x)", "<o>; PUSH_STR \"m\"; SWAP; GET; ARGS; <x>; CALL"},
      {"f(1 2)", "<f>; ARGS; PUSH_INT 1; PUSH_INT 2; CALL"},
      {"f(1, 2,)", "<f>; ARGS; PUSH_INT 1; PUSH_INT 2; CALL"},
      {"f()(a)[0]", "<f>; ARGS; CALL; ARGS; <a>; CALL; PUSH_INT 0; SWAP; GET"},
      // literals
      {"2.0", "PUSH_INT 2"},
      {"1e3", "PUSH_INT 1000"},
      {"0x10", "PUSH_INT 16"},
      {"1.50", "PUSH_DBL \"1.50\""},
      {"-1", "PUSH_INT 1; EXPR TK_UNARY_MINUS"},
      {"9223372036854775807", "PUSH_DBL \"9223372036854775807\""},
      {"18446744073709551616", "PUSH_DBL \"18446744073709551616\""},
      {"1e400", "PUSH_DBL \"1e400\""},
      {"0x7ffffffffffffc00", "PUSH_INT 9223372036854774784"},
      {"0x8000000000000000", "PUSH_DBL \"9.2233720368547758e+18\""},
      {"0x1fffffffffffff1", "PUSH_INT 144115188075855857"},
      {"'a\\x41\\n'", "PUSH_STR \"aA\\x0A\""},
      {"true; false; null; undefined; this",
       "PUSH_TRUE; DROP; PUSH_FALSE; DROP; PUSH_NULL; DROP; PUSH_UNDEF; DROP; PUSH_THIS"},
      {"[1 2]", "PUSH_ARRAY; DUP; PUSH_INT 1; APPEND; DUP; PUSH_INT 2; APPEND"},
      {"[1,]", "PUSH_ARRAY; DUP; PUSH_INT 1; APPEND"},
      {"[]", "PUSH_ARRAY"},
      {"x = {\"k\\n\": 1, y: 2,}",
       "PUSH_STR \"x\"; FIND_SCOPE; PUSH_OBJ; DUP; PUSH_STR \"k\\\\n\"; SWAP; PUSH_INT 1; EXPR TK_ASSIGN; DROP; "
       "DUP; PUSH_STR \"y\"; SWAP; PUSH_INT 2; EXPR TK_ASSIGN; DROP; EXPR TK_ASSIGN"},
      {"({})", "PUSH_OBJ"},
  };
  // For literals, an integral value goes into PUSH_INT (2.0, 1e3, 0x10), and any other value keeps
  // its source text in PUSH_DBL. 0x7ffffffffffffc00 fits a signed 64-bit integer, while
  // 0x8000000000000000 does not and becomes a double. A minus sign before a literal stays a
  // run-time operator.
  for (const Case& c : cases) EXPECT_EQ(ops(c.src), expand(c.code)) << c.src;
}

TEST_F(CompilerTest, JumpTemplates) {
  // && and || jump past the rest as soon as the left value decides the result. In "a || b && c"
  // both jumps go to the end (#7) because && binds tighter. A JMP_FALSE with an else branch lands
  // on a DROP ahead of that branch. A loop opens a scope and LOOP names two targets, BREAK and the
  // continue point. A for loop jumps over its update to the condition. SWITCH lists each case
  // value with its clause's byte length, and its default index is 9999 when there is no default.
  const Case cases[] = {
      {"a || b && c",
       "<a>; JMP_NEUTRAL_TRUE ->#7; DROP; <b>; JMP_NEUTRAL_FALSE ->#7; DROP; <c>"},
      {"a && b && c",
       "<a>; JMP_NEUTRAL_FALSE ->#7; DROP; <b>; JMP_NEUTRAL_FALSE ->#7; DROP; <c>"},
      {"a && b || c",
       "<a>; JMP_NEUTRAL_FALSE ->#4; DROP; <b>; JMP_NEUTRAL_TRUE ->#7; DROP; <c>"},
      {"a ? b : c", "<a>; JMP_FALSE ->#4; <b>; JMP ->#6; DROP; <c>"},
      {"a ? b : c ? d : e",
       "<a>; JMP_FALSE ->#4; <b>; JMP ->#11; DROP; <c>; JMP_FALSE ->#9; <d>; JMP ->#11; DROP; <e>"},
      {"if (x) y;", "<x>; JMP_FALSE ->#3; <y>"},
      {"if (x) y; else z;", "<x>; JMP_FALSE ->#4; <y>; JMP ->#6; DROP; <z>"},
      {"if (x) { y } else if (z) w;",
       "<x>; JMP_FALSE ->#5; NOP; <y>; JMP ->#9; DROP; <z>; JMP_FALSE ->#9; <w>"},
      {"while (x) y;",
       "NEW_SCOPE; LOOP ->#8 ->#2; <x>; JMP_FALSE ->#7; <y>; DROP; CONTINUE; BREAK; DEL_SCOPE"},
      {"while (x) { break }",
       "NEW_SCOPE; LOOP ->#10 ->#2; <x>; JMP_FALSE ->#9; NOP; PUSH_UNDEF; BREAK; DROP; CONTINUE; BREAK; DEL_SCOPE"},
      // the update is placed before the condition; continue goes to it
      {"for (i = 0; i < 3; i++) f();",
       "NEW_SCOPE; LOOP ->#22 ->#8; PUSH_STR \"i\"; FIND_SCOPE; PUSH_INT 0; EXPR TK_ASSIGN; DROP; JMP ->#12; "
       "PUSH_STR \"i\"; FIND_SCOPE; EXPR TK_POST_INC; DROP; <i>; PUSH_INT 3; EXPR TK_LT; JMP_FALSE ->#21; "
       "<f>; ARGS; CALL; DROP; CONTINUE; BREAK; DEL_SCOPE"},
      {"for (var i; i; i) { continue }",
       "NEW_SCOPE; LOOP ->#16 ->#8; PUSH_STR \"i\"; PUSH_SCOPE; CREATE; PUSH_UNDEF; DROP; JMP ->#10; <i>; DROP; "
       "<i>; JMP_FALSE ->#15; CONTINUE; DROP; CONTINUE; BREAK; DEL_SCOPE"},
      {"for (var k in o) x++;",
       "NEW_SCOPE; PUSH_STR \"k\"; PUSH_SCOPE; CREATE; PUSH_STR \"k\"; <o>; PUSH_UNDEF; LOOP ->#17 ->#8; "
       "FOR_IN_NEXT; DUP; JMP_FALSE ->#16; PUSH_STR \"x\"; FIND_SCOPE; EXPR TK_POST_INC; DROP; CONTINUE; BREAK; "
       "DROP; DROP; DROP; DEL_SCOPE"},
      {"for (k in o) { }",
       "NEW_SCOPE; PUSH_STR \"k\"; <o>; PUSH_UNDEF; LOOP ->#12 ->#5; FOR_IN_NEXT; DUP; JMP_FALSE ->#11; "
       "PUSH_UNDEF; DROP; CONTINUE; BREAK; DROP; DROP; DROP; DEL_SCOPE"},
      // clause lengths: <a> DROP = 4, <b> DROP PUSH_UNDEF BREAK DROP = 7, <c> = 3
      {"switch (x) { case -1: a; case 0x10: b; break; default: c }",
       "NEW_SCOPE; LOOP ->#13 ->#2; <x>; SWITCH default=2 count=3 [-1:4] [16:7] [0:3]; <a>; DROP; <b>; DROP; "
       "PUSH_UNDEF; BREAK; DROP; <c>; BREAK; DEL_SCOPE"},
      {"switch (x) { case 1: case 2: }",
       "NEW_SCOPE; LOOP ->#6 ->#2; <x>; SWITCH default=9999 count=2 [1:0] [2:1]; PUSH_UNDEF; BREAK; DEL_SCOPE"},
      {"switch (x) { default: y; }",
       "NEW_SCOPE; LOOP ->#6 ->#2; <x>; SWITCH default=0 count=1 [0:3]; <y>; BREAK; DEL_SCOPE"},
      // continue leaves each switch between it and its loop: one CONTINUE more per switch
      {"switch (x) { default: continue; }",
       "NEW_SCOPE; LOOP ->#7 ->#2; <x>; SWITCH default=0 count=1 [0:2]; CONTINUE; CONTINUE; BREAK; DEL_SCOPE"},
      {"switch (x) { default: while (y) continue; }",
       "NEW_SCOPE; LOOP ->#14 ->#2; <x>; SWITCH default=0 count=1 [0:14]; NEW_SCOPE; LOOP ->#12 ->#6; <y>; "
       "JMP_FALSE ->#11; CONTINUE; DROP; CONTINUE; BREAK; DEL_SCOPE; BREAK; DEL_SCOPE"},
      {"switch (x) { default: f = function () { continue; }; }",
       "NEW_SCOPE; LOOP ->#13 ->#2; <x>; SWITCH default=0 count=1 [0:13]; PUSH_STR \"f\"; FIND_SCOPE; JMP ->#10; "
       "NEW_SCOPE; CONTINUE; RETURN; PUSH_FUNC ->#7; EXPR TK_ASSIGN; BREAK; DEL_SCOPE"},
      // named function: assigned where defined; the body is jumped over
      {"function f(a, b) { return a }",
       "PUSH_STR \"f\"; PUSH_SCOPE; CREATE; PUSH_STR \"f\"; FIND_SCOPE; JMP ->#13; NEW_SCOPE; SET_ARG 0 \"a\"; "
       "SET_ARG 1 \"b\"; <a>; SETRETVAL; RETURN; RETURN; PUSH_FUNC ->#6; EXPR TK_ASSIGN"},
      {"g = function (a b,) { }",
       "PUSH_STR \"g\"; FIND_SCOPE; JMP ->#8; NEW_SCOPE; SET_ARG 0 \"a\"; SET_ARG 1 \"b\"; PUSH_UNDEF; RETURN; "
       "PUSH_FUNC ->#3; EXPR TK_ASSIGN"},
      // return takes an expression when one parses, undefined otherwise
      {"function () { return }", "JMP ->#6; NEW_SCOPE; PUSH_UNDEF; SETRETVAL; RETURN; RETURN; PUSH_FUNC ->#1"},
      {"function () { return; }", "JMP ->#6; NEW_SCOPE; PUSH_UNDEF; SETRETVAL; RETURN; RETURN; PUSH_FUNC ->#1"},
      {"function () { return\n x }", "JMP ->#6; NEW_SCOPE; <x>; SETRETVAL; RETURN; RETURN; PUSH_FUNC ->#1"},
  };
  // A function body is jumped over where it is written, and PUSH_FUNC points back at its
  // NEW_SCOPE. A named function also creates its name in the current scope and assigns the
  // function to it.
  for (const Case& c : cases) EXPECT_EQ(ops(c.src), expand(c.code)) << c.src;
}

TEST_F(CompilerTest, StatementTemplates) {
  // Statements are joined by DROP so that only the last value remains as the result; an empty
  // program or statement pushes undefined instead. A block costs only a NOP unless it declares a
  // name, which gives it NEW_SCOPE and DEL_SCOPE.
  const Case cases[] = {
      {"", "PUSH_UNDEF"},
      {"a; b;", "<a>; DROP; <b>"},
      {"a b", "<a>; DROP; <b>"},
      {"a, b", "<a>; DROP; <b>"},
      {";", "PUSH_UNDEF"},
      // a block has a scope of its own only when it declares something
      {"{ x }", "NOP; <x>"},
      {"{}", "NOP; PUSH_UNDEF"},
      {"{ let a; x }", "NEW_SCOPE; PUSH_STR \"a\"; PUSH_SCOPE; CREATE; PUSH_UNDEF; DROP; <x>; DEL_SCOPE"},
      {"if (x) { if (y) { let a; } }", "<x>; JMP_FALSE ->#12; NEW_SCOPE; <y>; JMP_FALSE ->#11; NEW_SCOPE; "
                                       "PUSH_STR \"a\"; PUSH_SCOPE; CREATE; PUSH_UNDEF; DEL_SCOPE; DEL_SCOPE"},
      {"break; continue", "PUSH_UNDEF; BREAK; DROP; CONTINUE"},
      {"var a = 1, b;",
       "PUSH_STR \"a\"; PUSH_SCOPE; CREATE; PUSH_STR \"a\"; FIND_SCOPE; PUSH_INT 1; EXPR TK_ASSIGN; DROP; "
       "PUSH_STR \"b\"; PUSH_SCOPE; CREATE; PUSH_UNDEF"},
      // declarators without a comma still leave one value
      {"let a b",
       "PUSH_STR \"a\"; PUSH_SCOPE; CREATE; PUSH_UNDEF; DROP; PUSH_STR \"b\"; PUSH_SCOPE; CREATE; PUSH_UNDEF"},
      {"if (x) { y = 1 }", "<x>; JMP_FALSE ->#7; NOP; PUSH_STR \"y\"; FIND_SCOPE; PUSH_INT 1; EXPR TK_ASSIGN"},
      {"return 1", "PUSH_INT 1; SETRETVAL; RETURN"},
  };
  for (const Case& c : cases) EXPECT_EQ(ops(c.src), expand(c.code)) << c.src;
}

TEST_F(CompilerTest, ErrorMessages) {
  // A message quotes the source from where parsing stopped, cut to ten characters ("[) 12345678]"
  // out of ") 1234567890"). Its line number counts newlines inside comments and strings too.
  // Unimplemented keywords and a misplaced case or default have messages of their own.
  const Case cases[] = {
      {"if (x) y = 1 }", "parse error at line 1: [}]"},
      {"{ case 1: }", "parse error at line 1: [case 1: }]"},
      {"case 1:", "[case] is misplace"},
      {"x; default: y", "[default] is misplace"},
      {"try { }", "[try] is not implemented"},
      {"new X()", "[new] is not implemented"},
      {"do { } while (x)", "[do] is not implemented"},
      {"for (;;) {}", "parse error at line 1: [;;) {}]"},
      {"for (i = 0, j = 0; i < 3; i++) {}", "parse error at line 1: [, j = 0; i]"},
      {"for (i = 0; i < 3; i++) { x", "parse error at line 1: []"},
      {"var a = 1\nf();", "parse error at line 2: [();]"},
      {"var 1", "parse error at line 1: [1]"},
      {"switch (x) { }", "parse error at line 1: [}]"},
      {"switch (x) { case \"s\": }", "parse error at line 1: [s\": }]"},
      {"switch (x) { case 1.5: }", "parse error at line 1: [: }]"},
      {"switch (x) { case 1: y", "parse error at line 1: []"},
      {"(a, b)", "parse error at line 1: [, b)]"},
      {"x = {1: 2}", "parse error at line 1: [1: 2}]"},
      {"x = {a 2}", "parse error at line 1: [2}]"},
      {"[1, , 2]", "parse error at line 1: [, 2]]"},
      {"function (a = 1) { }", "parse error at line 1: [= 1) { }]"},
      {"function f { }", "parse error at line 1: [{ }]"},
      {"a ? b = 1 : c", "parse error at line 1: [= 1 : c]"},
      {"a.1", "parse error at line 1: [1]"},
      {"a ~= b", "parse error at line 1: [~= b]"},
      {"x = @", "parse error at line 1: [@]"},
      {"1 +", "parse error at line 1: []"},
      {"x = ) 1234567890", "parse error at line 1: [) 12345678]"},
      {"x = 1;\n\ny = ;", "parse error at line 3: [;]"},
      {"/* a\nb */ x = ]", "parse error at line 2: []]"},
      {"x = 'a\nb';\ny = ;", "parse error at line 3: [;]"},
      // the tentative return expression gives way; the next statement fails
      {"return a +;", "parse error at line 1: [;]"},
      {"if (x) y; else", "parse error at line 1: []"},
      {"debugger", "parse error at line 1: [debugger]"},
      {"x in y", "parse error at line 1: [in y]"},
      // only a name or an index can be changed: anything else is refused here,
      // where the report can name the operator (a line that starts with ++
      // continues the statement before it)
      {"var m = 5;\nfunction h(a) {\n}\n++m;", "parse error at line 4: [++m;]"},
      {"f()++", "parse error at line 1: [++]"},
      {"x = 5--", "parse error at line 1: [--]"},
      {"++5", "parse error at line 1: [++5]"},
      {"--f()", "parse error at line 1: [--f()]"},
      {"++(m)", "parse error at line 1: [++(m)]"},
      {"++m++", "parse error at line 1: [++m++]"},
      {"5 = 3", "parse error at line 1: [= 3]"},
      {"f() += 1", "parse error at line 1: [+= 1]"},
      {"(m) = 2", "parse error at line 1: [= 2]"},
      {"!m = 1", "parse error at line 1: [= 1]"},
      {"c ? a : b = 3", "parse error at line 1: [= 3]"},
      {"a || b = 1", "parse error at line 1: [= 1]"},
  };
  for (const Case& c : cases) {
    // Every case must also leave SYNTAX_ERROR as the engine's error code, not only produce the
    // text.
    EXPECT_EQ(listing(c.src), std::string("error: ") + c.code) << c.src;
    EXPECT_EQ(error_code(e_), SYNTAX_ERROR) << c.src;
  }
}

// A failure names the token it stopped at, also past a given-up return
// expression and after a block replaced the inner report.
TEST_F(CompilerTest, FailureStopsAtTheReportedToken) {
  struct Stop {
    const char* src;
    int line;
    std::size_t offset;
  };
  const Stop cases[] = {
      {"x = 1;\n\ny = ;", 3, 12},
      {"a;\ntry { }", 2, 3},
      {"function f() {\n  return a +;\n}", 2, 27},
      {"{\n case 1: }", 2, 3},
      {"s = \"abc\" +", 1, 11},
  };
  for (const Stop& c : cases) {
    // compile_script fills the optional CompileStop only to report where it stopped.
    CompileStop stop;
    std::size_t length = std::strlen(c.src);
    ASSERT_EQ(compile_script(e_, "t.js", c.src, length, &stop), SYNTAX_ERROR) << c.src;
    EXPECT_EQ(stop.line, c.line) << c.src;
    EXPECT_EQ(stop.offset, c.offset) << c.src;
  }
}

// The templates run as meant, mends included.
TEST_F(CompilerTest, CompiledCodeRuns) {
  // The numbers follow the semantics. The for loop sums 0+1+2+4 = 7, skipping 3. The while loop
  // adds 1..4 = 10 before break. switch (2) enters at case 2 and falls through into case -3, so i
  // = 2+3 = 5.
  const std::pair<const char*, double> cases[] = {
      {"var o = {n: 1}; ++o.n; o.n", 2},
      {"var a = {b: {c: 5}}; --a.b.c; a.b.c", 4},
      {"var o = {n: 1}; var r = ++o.n; r * 10 + o.n", 22},
      {"18446744073709551616", 18446744073709551616.0},
      {"0x8000000000000000", 9223372036854775808.0},
      {"0x10 + 1e3 + 2.5", 1018.5},
      {"var s = 0; for (var i = 0; i < 5; i++) { if (i == 3) continue; s += i; } s", 7},
      {"var s = 0, i = 0; while (i < 10) { i++; if (i > 4) break; s += i; } s", 10},
      {"var i = 0; switch (2) { case 1: i = 1; case 2: i = i + 2; case -3: i = i + 3; break; default: i = 100 } i", 5},
      {"var i = 0; switch (7) { case 1: i = 1; break; default: i = 9 } i", 9},
      {"function f(a, b) { return a * 10 + b } f(4, 2)", 42},
      {"function g() { return\n 6 } g()", 6},
      {"var n = 0; var o = {a: 1, b: 2, c: 3}; for (var k in o) n = n + o[k]; n", 6},
      {"var x = 1; x = x ? 2 : 3; x && 5 || 6", 5},
      {"var i = 0;\ni++\ni", 1},
  };
  for (const auto& [src, want] : cases) {
    Value out = VALUE_UNDEFINED;
    int rc = execute(e_, "t.js", src, std::strlen(src), &out);
    ASSERT_EQ(rc, 0) << src << ": " << error_text(e_);
    EXPECT_TRUE(is_number(out)) << src;
    EXPECT_EQ(get_double(out), want) << src;
  }
}

// A case label may be a dotted path through objects already on the global object, read while
// compiling. It must end in an integer, so a bare object, 1.5, an unknown global, or a missing
// property each fail.
TEST_F(CompilerTest, CaseValuesFromGlobalObjects) {
  Value a = make_object(e_);
  Value inner = make_object(e_);
  set_property(e_, inner, "C", make_number(-7));
  set_property(e_, a, "B", make_number(7));
  set_property(e_, a, "I", inner);
  set_property(e_, a, "F", make_number(1.5));
  set_property(e_, e_->run.global, "A", a);
  EXPECT_EQ(ops("switch (x) { case A.B: case A.I.C: y }"),
            expand("NEW_SCOPE; LOOP ->#6 ->#2; <x>; SWITCH default=9999 count=2 [7:0] [-7:3]; <y>; BREAK; DEL_SCOPE"));
  for (const char* bad : {"switch (x) { case A: }", "switch (x) { case A.F: }", "switch (x) { case Z: }",
                          "switch (x) { case A.Q: }", "switch (x) { case A.I.B: }"})
    EXPECT_EQ(listing(bad).rfind("error: parse error at line 1: [", 0), 0u) << bad;
}

TEST_F(CompilerTest, SwitchStoresCaseValuesAsUnsigned32) {
  ASSERT_EQ(compile_script(e_, "t.js", "switch (x) { case -1: case 0x10: }", 34), 0);
  const CodePart& part = last_part();
  // The header word plus one is where the code starts, the same step
  // InstructionsDecodeByTheirLayout takes; the first SWITCH byte is searched from there.
  const std::uint8_t* p = part.bytes + read_u32(part.bytes + HEADER_WORD_CODE) + 1;
  const std::uint8_t* sw = static_cast<const std::uint8_t*>(std::memchr(p, SWITCH, part.length));
  ASSERT_NE(sw, nullptr);
  // default 9999 (0x8f 0x4e), count 2, -1 as 0xFFFFFFFF, length 0, 16, length 1
  const std::uint8_t expected[] = {SWITCH, 0x8f, 0x4e, 2, 0xff, 0xff, 0xff, 0xff, 0x0f, 0, 16, 1, PUSH_UNDEF};
  // Operands are varints, so 9999 = 0x0f + 0x4e·128 takes two bytes, and -1 stored unsigned as
  // 0xFFFFFFFF takes five.
  EXPECT_EQ(std::vector<std::uint8_t>(sw, sw + sizeof expected), std::vector<std::uint8_t>(expected, expected + sizeof expected));
}

TEST_F(CompilerTest, DistancesThatNeedTwoVarintBytes) {
  std::string body;
  for (int i = 0; i < 45; ++i) body += "y; ";  // 45 x 3 bytes + 44 DROPs
  // Body: NOP (the block declares nothing) + 179 = 180 bytes after the two operand bytes.
  std::string text = listing("if (x) {" + body + "}");
  // Past 127 bytes the jump distance needs two varint bytes. JMP_FALSE at 3 takes its opcode and
  // two operand bytes, so the body starts at 6, and 6 + 180 = 186 is where EXIT sits.
  EXPECT_NE(text.find("3: JMP_FALSE 180 ->186\n6: NOP\n"), std::string::npos) << text;
  EXPECT_NE(text.find("186: EXIT\n"), std::string::npos) << text;

  // 45 reads of y and 44 DROPs: 89 instructions.
  std::string y = "<y>";
  std::string long_body;
  for (int i = 0; i < 45; ++i) long_body += (i ? "; DROP; " : "") + y;
  // ops shows targets as instruction indexes, so the long bodies check that wider jumps still land
  // on the right instruction in if-else, while, for, and function literals.
  EXPECT_EQ(ops("if (x) {" + body + "} else z;"),
            expand("<x>; JMP_FALSE ->#93; NOP; " + long_body + "; JMP ->#95; DROP; <z>"));
  EXPECT_EQ(ops("while (x) {" + body + "}"),
            expand("NEW_SCOPE; LOOP ->#97 ->#2; <x>; JMP_FALSE ->#96; NOP; " + long_body +
                   "; DROP; CONTINUE; BREAK; DEL_SCOPE"));
  EXPECT_EQ(ops("for (a; b; c) {" + body + "}"),
            expand("NEW_SCOPE; LOOP ->#101 ->#5; <a>; DROP; JMP ->#7; <c>; DROP; <b>; JMP_FALSE ->#100; " +
                   long_body + "; DROP; CONTINUE; BREAK; DEL_SCOPE"));
  EXPECT_EQ(ops("f = function () {" + body + "}"),
            expand("PUSH_STR \"f\"; FIND_SCOPE; JMP ->#94; NEW_SCOPE; " + long_body +
                   "; RETURN; PUSH_FUNC ->#3; EXPR TK_ASSIGN"));
}

// Blocks nest to 512 levels; the 513th fails with the quote starting at the innermost "{}".
// Parentheses and array literals each allow 50 levels, but too many brackets report a parser stack
// overflow instead of a parse error.
TEST_F(CompilerTest, NestingLimit) {
  auto nested = [](const std::string& open, const std::string& inner, const std::string& close, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += inner;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  EXPECT_EQ(listing(nested("{", "", "}", 512)).rfind("error", 0), std::string::npos);
  EXPECT_EQ(listing(nested("{", "", "}", 513)), "error: parse error at line 1: [{}}}}}}}}}]");
  std::string sequence;
  // 2000 sibling blocks compile, because the limit counts depth and not the number of blocks.
  for (int i = 0; i < 2000; ++i) sequence += "{ x }";
  EXPECT_EQ(listing(sequence).rfind("error", 0), std::string::npos);

  // Fifty redundant parentheses leave nothing but the literal itself.
  EXPECT_EQ(ops(nested("(", "1", ")", 50)), "PUSH_INT 1");
  EXPECT_EQ(listing(nested("(", "1", ")", 51)), "error: parse error at line 1: [1)))))))))]");
  EXPECT_EQ(listing(nested("[", "1", "]", 50)).rfind("error", 0), std::string::npos);
  EXPECT_EQ(listing(nested("[", "1", "]", 51)), "error: parser stack overflow");
  // Every enclosing block takes one more step.
  EXPECT_EQ(listing("{{" + nested("[", "1", "]", 50) + "}}").rfind("error", 0), std::string::npos);
  EXPECT_EQ(listing("{{{" + nested("[", "1", "]", 50) + "}}}"), "error: parse error at line 1: [1]]]]]]]]]]");
  // A long member chain is no nesting.
  std::string chain = "a";
  for (int i = 0; i < 100000; ++i) chain += ".b";
  EXPECT_EQ(compile_script(e_, "t.js", chain.data(), chain.size()), 0);
}

// Every construct the parser handles by nesting gets 100000 levels (50000 for the ?: chains). Each
// must end with the overflow message.
TEST_F(CompilerTest, EveryRecursionIsBounded) {
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::string overflow[] = {
      repeat("!", 100000) + "x",
      repeat("-", 100000) + "x",
      repeat("++", 100000) + "x",
      repeat("a ? ", 50000) + "b" + repeat(" : c", 50000),
      repeat("a ? b : ", 50000) + "c",
      repeat("a = ", 100000) + "1",
      repeat("if (x) ", 100000) + "y;",
      repeat("while (x) ", 100000) + "y;",
      repeat("for (k in o) ", 100000) + "y;",
      repeat("for (a; b; c) {", 100000),
      repeat("switch (x) { case 1: ", 100000),
      repeat("f(", 100000),
      "x = " + repeat("{a: ", 100000),
      repeat("x[", 100000),
      repeat("a + ", 100000) + "b",
  };
  for (const std::string& src : overflow)
    EXPECT_EQ(listing(src), "error: parser stack overflow") << src.substr(0, 20);
  // Where a block or parentheses close the failure, their report replaces it.
  EXPECT_EQ(listing(repeat("function () {", 100000)), "error: parse error at line 1: [function (]");
  // A tentative return expression that overflows gives way, and the parentheses' own report,
  // quoting from the first "(", is what remains.
  EXPECT_EQ(listing("return " + repeat("(", 100000)), "error: parse error at line 1: [((((((((((]");
  // The limit counts nesting, not length.
  EXPECT_EQ(ops(repeat("!", 500) + "x").substr(0, 5), expand("<x>").substr(0, 5));
  EXPECT_EQ(listing(repeat("!", 600) + "x"), "error: parser stack overflow");
}

// A failed tentative return expression is not parsed a second time by the
// statement that follows it, so nested function literals compile once. A
// watchdog stops a compilation that runs away instead of hanging the suite.
TEST_F(CompilerTest, NestedReturnsCompileOnce) {
  // The watchdog sets cancel after at most 200 × 100 ms, that is 20 seconds. A compile that runs
  // away then ends as a stop and fails its checks instead of hanging.
  std::atomic<bool> cancel{false};
  EngineHost host;
  host.cancel = &cancel;
  destroy_engine(e_);
  e_ = create_engine(host);
  std::thread watchdog([&cancel] {
    for (int i = 0; i < 200 && !cancel; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  auto nested = [](int n, const std::string& inner) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "function () { return ";
    s += inner;
    for (int i = 0; i < n; ++i) s += "; }";
    return s;
  };
  auto compiles = [this](const std::string& src) { return listing(src).rfind("error", 0) == std::string::npos; };
  // 45 nested function literals compile and 46 exceed the nesting limit. At 1000 levels the
  // outermost function reports the failure. Each failed return expression is parsed once, which
  // keeps the time linear in depth.
  EXPECT_TRUE(compiles(nested(45, "1")));
  // Past the nesting limit, the blocks around the overflow report the error.
  EXPECT_EQ(listing(nested(46, "1")), "error: parse error at line 1: [1; }; }; }]");
  EXPECT_EQ(listing(nested(1000, "1")), "error: parse error at line 1: [function (]");
  EXPECT_EQ(listing(nested(40, "a +")), "error: parse error at line 1: [; }; }; };]");
  // Not an object literal, but a block after the return: still accepted.
  EXPECT_TRUE(compiles(nested(40, "{ a; }")));
  // cancel stays set after the join, so the next compile stops at once with USER_CANCELED.
  cancel = true;
  watchdog.join();
  // A stop asked for before or during a compilation ends it as a stop.
  EXPECT_EQ(listing(nested(3, "1")), "error: User canceled");
  EXPECT_EQ(error_code(e_), USER_CANCELED);
}

TEST_F(CompilerTest, UnitLayout) {
  ASSERT_EQ(compile_script(e_, "a.js", "", 0), 0);
  const CodePart& part = last_part();
  EXPECT_EQ(part.start, 0u);
  // In the header, 17 + 1 = 18 is where PUSH_UNDEF starts the code, and 19 + 1 = 20 is the part's
  // last byte, an empty line map. The file name sits between them with its terminating zero.
  const std::uint8_t expected[] = {BCODE_HDR, 20, 0, 0, 0, 17, 0, 0, 0, 19, 0, 0, 0,
                                   'a', '.', 'j', 's', 0, PUSH_UNDEF, EXIT, 0};
  ASSERT_EQ(part.length, sizeof expected);
  EXPECT_EQ(std::memcmp(part.bytes, expected, sizeof expected), 0);
  EXPECT_EQ(e_->code.length, sizeof expected);

  // A second part starts where the first ends; a failed one changes nothing.
  ASSERT_EQ(compile_script(e_, "b.js", "x", 1), 0);
  const CodePart& second = last_part();
  EXPECT_EQ(second.start, sizeof expected);
  // file_name_of_offset finds the part holding an offset. Offset 3 lies in the first part's
  // header, and the code length, one past the last part, belongs to no part.
  EXPECT_STREQ(file_name_of_offset(e_, second.start + 20), "b.js");
  EXPECT_STREQ(file_name_of_offset(e_, 3), "a.js");
  EXPECT_EQ(file_name_of_offset(e_, e_->code.length), nullptr);
  std::uint32_t before = e_->code.length;
  EXPECT_EQ(compile_script(e_, "c.js", "x +", 3), SYNTAX_ERROR);
  EXPECT_EQ(e_->code.length, before);
  EXPECT_EQ(e_->code.parts.size(), 2u);
  // An empty building list shows that nothing of the failed compile was left half-made.
  EXPECT_EQ(e_->code.building.size(), 0u);
}

// Every instruction the compiler writes decodes by its opcode's operand
// layout, one after the other, up to the line map: a layout that disagrees
// with what the compiler writes loses step at once.
TEST_F(CompilerTest, InstructionsDecodeByTheirLayout) {
  const char* src =
      "var a = [1, 'text of some length', 2.5, -7, 300000]; var o = {k: 1};\n"
      "function f(x, y) { if (x > y || !x && y) { return x; } return y; }\n"
      "for (var k in o) { a.push(k); }\n"
      "for (var i = 0; i < 3; i++) { switch (i) { case 1: continue; default: break; } }\n"
      "while (false) { break; } o.k += f(1, 2) ? 3 : 4; typeof o;\n";
  ASSERT_EQ(compile_script(e_, "t.js", src, std::strlen(src)), 0) << error_text(e_);
  const CodePart& part = last_part();
  // The header decodes as one instruction that must end exactly where the code starts. From there,
  // each instruction is decoded in turn, and the walk must land exactly on the line map.
  const std::uint32_t first = read_u32(part.bytes + HEADER_WORD_CODE) + 1;
  const std::uint32_t map = read_u32(part.bytes + HEADER_WORD_LINES) + 1;
  Instruction header;
  ASSERT_TRUE(decode_instruction(part.bytes, part.length, 0, &header));
  EXPECT_EQ(header.next, first);
  std::map<Operands, int> seen;
  std::uint32_t pos = first;
  while (pos < map) {
    Instruction ins;
    ASSERT_TRUE(decode_instruction(part.bytes, map, pos, &ins)) << "at " << pos;
    ASSERT_LT(ins.op, OPCODE_COUNT) << "at " << pos;
    ++seen[ins.layout];
    pos = ins.next;
  }
  EXPECT_EQ(pos, map);
  EXPECT_EQ(seen.size(), 9u);  // every layout but the header's
  EXPECT_EQ(operand_layout(JMP_TRUE), Operands::none);  // never emitted: no operand anywhere
}

TEST_F(CompilerTest, LineMap) {
  // DROP before b is emitted once b (line 2) is read: pair 3:2; before c: 7:4.
  ASSERT_EQ(compile_script(e_, "t.js", "a;\nb;\n\nc;", 10), 0);
  std::string text = disassemble_part(e_, last_part().start);
  EXPECT_NE(text.find("; lines 3:2 7:4\n"), std::string::npos) << text;
  const CodePart& part = last_part();
  std::uint32_t code = part_code_start(part);
  EXPECT_EQ(line_of_offset(e_, code + 0), 1);
  EXPECT_EQ(line_of_offset(e_, code + 3), 1);  // pairs count only below the offset
  EXPECT_EQ(line_of_offset(e_, code + 4), 2);
  EXPECT_EQ(line_of_offset(e_, code + 8), 4);
  EXPECT_EQ(line_of_offset(e_, part.start + part.length - 1), 4);
  EXPECT_EQ(line_of_offset(e_, e_->code.length + 5), 1);

  // A one-line script has an empty map.
  ASSERT_EQ(compile_script(e_, "t.js", "a = 1", 5), 0);
  EXPECT_NE(disassemble_part(e_, last_part().start).find("; lines\n"), std::string::npos);
  EXPECT_EQ(line_of_offset(e_, part_code_start(last_part()) + 3), 1);
}

TEST_F(CompilerTest, LineMapFollowsMovedCode) {
  // The update (line 3) is placed before the condition (line 2), and the
  // long body widens the jumps over it: each line still maps to its code.
  std::string body;
  for (int i = 0; i < 40; ++i) body += "\ny;";
  std::string src = "for (i = 0;\n i < 3;\n i++) {" + body + "\n}\nz";
  ASSERT_EQ(compile_script(e_, "t.js", src.data(), src.size()), 0);
  const CodePart& part = last_part();
  std::string text = disassemble(e_, part.start, part.start + part.length);
  std::uint32_t code = part_code_start(part);
  // Returns the listing offset at the start of the line that holds needle; std::stoul stops at the
  // colon.
  auto offset_of = [&](const std::string& needle, std::size_t from = 0) {
    std::size_t at = text.find(needle, from);
    EXPECT_NE(at, std::string::npos) << needle;
    std::size_t line_start = text.rfind('\n', at);
    line_start = line_start == std::string::npos ? 0 : line_start + 1;
    return static_cast<std::uint32_t>(std::stoul(text.substr(line_start)));
  };
  // One past the opcode, so the pair of the instruction itself lies below.
  EXPECT_EQ(line_of_offset(e_, code + offset_of("EXPR TK_POST_INC") + 1), 3);
  EXPECT_EQ(line_of_offset(e_, code + offset_of("EXPR TK_LT") + 1), 2);
  EXPECT_EQ(line_of_offset(e_, code + offset_of("GET_VAR \"z\"") + 1), 45);
  std::size_t last_y = text.rfind("GET_VAR \"y\"");
  EXPECT_EQ(line_of_offset(e_, code + offset_of("GET_VAR \"y\"", last_y) + 1), 43);
}

// Each byte carries seven bits, lowest group first, with the high bit set on every byte but the
// last. 300 = 0x2c + 2·128 gives ac 02, and a 64-bit all-ones value needs ten bytes.
TEST(Varint, EncodingAndDecoding) {
  struct Case {
    std::uint64_t v;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {0, {0x00}},
      {127, {0x7f}},
      {128, {0x80, 0x01}},
      {300, {0xac, 0x02}},
      {0xffffffffu, {0xff, 0xff, 0xff, 0xff, 0x0f}},
      {~0ull, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
  };
  for (const Case& c : cases) {
    std::uint8_t buf[10] = {};
    ASSERT_EQ(varint_size(c.v), static_cast<int>(c.bytes.size()));
    ASSERT_EQ(varint_encode(c.v, buf, sizeof buf), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(std::vector<std::uint8_t>(buf, buf + c.bytes.size()), c.bytes);
    std::uint64_t out = 1;
    EXPECT_EQ(varint_decode(c.bytes.data(), c.bytes.size(), &out), static_cast<int>(c.bytes.size()));
    EXPECT_EQ(out, c.v);
    // Cut short, the value is not read.
    EXPECT_EQ(varint_decode(c.bytes.data(), c.bytes.size() - 1, &out), 0);
  }
  // Too little room writes only what fits but still reports the size.
  std::uint8_t small[1] = {0};
  // The return value is the size the value needs, not the count written, so a caller can detect
  // that the buffer was too small.
  EXPECT_EQ(varint_encode(300, small, 1), 2);
  EXPECT_EQ(small[0], 0xac);
  // Ten bytes without an end fail.
  const std::uint8_t endless[11] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
  std::uint64_t out;
  EXPECT_EQ(varint_decode(endless, sizeof endless, &out), 0);
}

TEST(Disassembler, ScriptListing) {
  std::string error = "unset";
  // The byte offsets show the operand sizes: PUSH_STR "x" takes 3 bytes, FIND_SCOPE 1, PUSH_DBL
  // "1.5" 5, and EXPR 2. On success, error is set to empty.
  std::string text = disassemble_script("d.js", "x = 1.5\n", 8, &error);
  EXPECT_EQ(error, "");
  EXPECT_NE(text.find("0: PUSH_STR \"x\"\n3: FIND_SCOPE\n4: PUSH_DBL \"1.5\"\n9: EXPR TK_ASSIGN\n11: EXIT\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("; file d.js"), std::string::npos);
  // On failure the listing is empty and error holds the compiler's message.
  EXPECT_EQ(disassemble_script("d.js", "x = ", 4, &error), "");
  EXPECT_EQ(error, "parse error at line 1: []");

  // Case labels naming module constants need the host's modules.
  const char* src = "switch (x) { case Ev.A: }";
  // Without modules, Ev is no global and the label cannot be resolved; the overload given a host
  // resolves Ev.A to 3.
  EXPECT_EQ(disassemble_script("d.js", src, std::strlen(src), &error), "");
  EngineHost host;
  host.modules.push_back([](Engine* e, Value global) {
    Value ev = make_object(e);
    set_property(e, ev, "A", make_number(3));
    set_property(e, global, "Ev", ev);
  });
  text = disassemble_script(host, "d.js", src, std::strlen(src), &error);
  EXPECT_NE(text.find("SWITCH default=9999 count=1 [3:1]"), std::string::npos) << text << error;
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Random token soups, cut at random points and held in buffers of their exact
// length (no terminating NUL), so that the sanitizer build catches any read
// past the end of the text. Every result is either a complete unit or a
// syntax error that leaves the code space alone.
TEST_F(CompilerTest, ArbitraryTextNeverReadsPastItsEnd) {
  // The pieces include unterminated strings and comments, number prefixes such as "0x" and "1.5e",
  // a trailing backslash, and a lone high byte. These are the places where a scanner might look
  // ahead.
  const char* const pieces[] = {
      "if", "(", ")", "{", "}", "[", "]", "x", "o.n", "1", "0x", "1.5e", "'s\\", "\"q", "/*", "//", "\n",
      "+", "++", "--", "=", ">>>=", "?", ":", ";", ",", "for", "in", "var", "switch", "case", "default",
      "function", "return", "while", "break", "continue", "\\", "\x80", "@", "~=", "!", "typeof", "-",
  };
  std::uint32_t seed = 12345;
  // A fixed-seed linear congruential generator gives the same 3000 texts on every run; the low 8
  // bits of the state are dropped.
  auto rnd = [&](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  int compiled = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    int count = 1 + static_cast<int>(rnd(40));
    for (int i = 0; i < count; ++i) {
      text += pieces[rnd(sizeof pieces / sizeof pieces[0])];
      if (rnd(3)) text += ' ';
    }
    // The cut length runs from 0 to the full size, and the vector holds exactly that many bytes,
    // so any read past them leaves the allocation.
    std::vector<char> exact(text.begin(), text.begin() + rnd(static_cast<std::uint32_t>(text.size()) + 1));
    std::uint32_t before = e_->code.length;
    int rc = compile_script(e_, "f.js", exact.data(), exact.size());
    if (rc == 0) {
      ++compiled;
      std::string code = disassemble(e_, before, e_->code.length);
      EXPECT_EQ(code.find("<truncated>"), std::string::npos) << text;
      EXPECT_NE(code.find("EXIT\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(rc, SYNTAX_ERROR) << text;
      EXPECT_EQ(e_->code.length, before) << text;
    }
  }
  // Requires that at least one round compiled, so the success branch's checks actually ran.
  EXPECT_GT(compiled, 0);
}

}  // namespace
}  // namespace corvane

// The embedding interface: error state, argument checkers, the runner's
// report and the registration convention.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/api.h"
#include "engine/engine.h"

namespace corvane {
namespace {

// The body of the native function `probe` while a test runs.
std::function<void(Engine*)> g_probe;

// The fixture registers this as the global probe, and each test sets g_probe to decide what a call
// does; with g_probe empty, a call does nothing.
void probe_native(Engine* e) {
  if (g_probe) g_probe(e);
}

class ApiTest : public ::testing::Test {
 protected:
  // The module adds probe before create_engine returns, so scripts can call it from the start;
  // everything the engine logs is collected in log_.
  void SetUp() override {
    host_.log = [this](const char* p, std::size_t n) { log_.append(p, n); };
    host_.modules.push_back([](Engine* e, Value global) { set_method(e, global, "probe", probe_native); });
    e_ = create_engine(host_);
  }
  void TearDown() override {
    // Cleared before the engine goes, so a lambda capturing one test's locals is never called by
    // the next test.
    g_probe = nullptr;
    destroy_engine(e_);
  }
  // Runs src as t.js on the fixture engine and returns its error code.
  int run(const std::string& src) { return execute(e_, "t.js", src.data(), src.size()); }
  // The log run_script writes for a script.
  std::string report(const std::string& src, const char* file = "a.js") {
    // Uses a host and run of its own, leaving the fixture engine's error and log untouched; only
    // the logged text is returned.
    std::string log;
    EngineHost h;
    h.log = [&log](const char* p, std::size_t n) { log.append(p, n); };
    run_script(h, src.data(), src.size(), file);
    return log;
  }

  EngineHost host_;
  Engine* e_ = nullptr;
  std::string log_;
};

TEST_F(ApiTest, SetErrorKeepsTheFirstCodeAndChainsMessages) {
  // The first code stays (BAD_ARGUMENTS), and each later message goes in front of the earlier ones
  // with ": ", giving "B: A 1". replace_error drops the chain, and with a null text the code's
  // name becomes the message.
  EXPECT_EQ(set_error(e_, BAD_ARGUMENTS, "A %d", 1), BAD_ARGUMENTS);
  EXPECT_EQ(set_error(e_, TYPE_ERROR, "B"), TYPE_ERROR);
  EXPECT_EQ(error_code(e_), BAD_ARGUMENTS);
  EXPECT_STREQ(error_text(e_), "B: A 1");
  replace_error(e_, USER_CANCELED, nullptr);
  EXPECT_STREQ(error_text(e_), "USER_CANCELED");
  replace_error(e_, USER_CANCELED, "User canceled");
  EXPECT_STREQ(error_text(e_), "User canceled");
  replace_error(e_, NO_ERROR, nullptr);
  EXPECT_EQ(error_code(e_), NO_ERROR);
  EXPECT_STREQ(error_text(e_), "NO_ERROR");
  EXPECT_STREQ(error_name(6), "NOT_IMPLEMENTED");
  EXPECT_STREQ(error_name(10), "???");
}

TEST_F(ApiTest, CheckArgMessages) {
  struct Case {
    const char* call;
    ValueType type;
    const char* text;
  } cases[] = {
      {"probe()", TYPE_FUNCTION, "missing argument cb"},
      {"probe(5)", TYPE_FUNCTION, "cb should be a function, number given"},
      {"probe([])", TYPE_OBJECT, "cb should be a object, array given"},
      {"probe(print)", TYPE_FUNCTION, "cb should be a function, foreign_ptr given"},
  };
  for (const Case& c : cases) {
    // A failed check_arg makes the script end with TYPE_ERROR, and the text names the parameter
    // and the type given. A native such as print counts as foreign_ptr, not function.
    g_probe = [&c](Engine* e) { EXPECT_FALSE(check_arg(e, 0, "cb", c.type, nullptr)); };
    EXPECT_EQ(run(c.call), TYPE_ERROR) << c.call;
    EXPECT_STREQ(error_text(e_), c.text);
  }
  Value got = VALUE_UNDEFINED;
  g_probe = [&got](Engine* e) { EXPECT_TRUE(check_arg(e, 0, "cb", TYPE_FUNCTION, &got)); };
  EXPECT_EQ(run("probe(function () {})"), NO_ERROR);
  EXPECT_TRUE(is_function(got));
}

TEST_F(ApiTest, DataChoiceIntAndStringArguments) {
  // get_choice_arg returns the index of the matching name, so "cpn" gives 2; an unlisted "zzz"
  // falls back to the default 7.
  static const char* const names[] = {"std", "uri", "cpn", ""};
  std::string seen;
  g_probe = [&seen](Engine* e) {
    std::size_t n = 0;
    const char* p = get_data_arg(e, 0, &n);
    seen = p ? std::string(p, n) : "<none>";
    seen += "|" + std::to_string(get_choice_arg(e, 1, names, 7));
    seen += "|" + std::to_string(get_int_arg(e, 2, -5));
    const char* s = get_string_arg(e, 3, "dflt", &n);
    seen += "|" + std::string(s, n);
  };
  // get_int_arg cuts 12.9 to 12. In the second run, a bytes value is read as data (two zero
  // bytes), the string '12' is not taken as an int so -5 applies, and the number 4 given for a
  // string falls back to "dflt".
  EXPECT_EQ(run("probe('long data text', 'cpn', 12.9, 'given')"), NO_ERROR);
  EXPECT_EQ(seen, "long data text|2|12|given");
  EXPECT_EQ(run("probe(Bytes.create(2), 'zzz', '12', 4)"), NO_ERROR);
  EXPECT_EQ(seen, std::string("\0\0|7|-5|dflt", 12));

  // A present argument of the wrong type is an error. A missing data argument reports its position
  // instead.
  EXPECT_EQ(run("probe(5)"), TYPE_ERROR);
  EXPECT_STREQ(error_text(e_), "argument 1 should be a string or bytes.");
  EXPECT_EQ(run("probe('a', 3)"), TYPE_ERROR);
  EXPECT_STREQ(error_text(e_), "argument 2 should be a string.");
  EXPECT_EQ(run("probe()"), TYPE_ERROR);
  EXPECT_STREQ(error_text(e_), "missing argument 1");

  int choice = 0;
  g_probe = [&choice](Engine* e) { choice = get_choice_arg(e, 0, names, -1); };
  // With the argument missing, get_choice_arg still returns its default while also setting the
  // error.
  EXPECT_EQ(run("probe()"), TYPE_ERROR);
  EXPECT_EQ(choice, -1);
  EXPECT_STREQ(error_text(e_), "missing argument 1");
}

TEST_F(ApiTest, NativeCallSeesArgumentsThisAndReturnSlot) {
  g_probe = [](Engine* e) {
    EXPECT_EQ(arg_count(e), 2);
    // Indexes past the last argument or below zero read as undefined rather than failing.
    EXPECT_TRUE(is_undefined(get_arg(e, 2)));
    EXPECT_TRUE(is_undefined(get_arg(e, -1)));
    EXPECT_TRUE(is_object(get_this(e)));
    set_return(e, make_number(get_double(get_arg(e, 0)) + get_double(get_arg(e, 1))));
  };
  Value out = VALUE_UNDEFINED;
  std::string src = "var o = {f: probe}; o.f(2, 3)";
  ASSERT_EQ(execute(e_, "t.js", src.data(), src.size(), &out), NO_ERROR);
  EXPECT_EQ(get_double(out), 5);
  // Once execute has returned no native call is active, so the accessors see no arguments.
  EXPECT_EQ(arg_count(e_), 0);  // no call active
  EXPECT_TRUE(is_undefined(get_arg(e_, 0)));
}

// A native that never calls set_return yields undefined (not the function
// value that stood in its result slot), called by a script or by the host.
TEST_F(ApiTest, NativeWithoutSetReturnYieldsUndefined) {
  // out starts as null so that a result left unwritten would show. The array case checks the value
  // inside an expression, and call_function checks the host's path.
  Value out = VALUE_NULL;
  std::string src = "probe(2, 3)";
  ASSERT_EQ(execute(e_, "t.js", src.data(), src.size(), &out), NO_ERROR) << error_text(e_);
  EXPECT_TRUE(is_undefined(out));
  src = "var r = [probe(7)]; r[0]";
  ASSERT_EQ(execute(e_, "t.js", src.data(), src.size(), &out), NO_ERROR) << error_text(e_);
  EXPECT_TRUE(is_undefined(out));
  out = VALUE_NULL;
  Value arg = make_number(4);
  ASSERT_EQ(call_function(e_, &out, get_property(e_, e_->run.global, "probe"), VALUE_UNDEFINED, 1, &arg), NO_ERROR);
  EXPECT_TRUE(is_undefined(out));
}

TEST_F(ApiTest, RunnerReports) {
  EXPECT_EQ(report("print('ok')"), "ok \r\n");
  // die reports its message with the file and line of the call and ends with a blank line. A
  // nested call lists the innermost line (2) before its caller (10).
  EXPECT_EQ(report("var a = 1;\nvar b = 2;\ndie('boom');\n"), "SCRIPT: error: boom  at a.js:3\r\n\r\n");
  EXPECT_EQ(report("var y = 1;\ny = x;"), "SCRIPT: error: [x] is not defined  at a.js:2\r\n\r\n");
  EXPECT_EQ(report("function f() {\n  die('inner');\n}\n\n\n\n\n\n\nf();\n"),
            "SCRIPT: error: inner  at a.js:2\r\n  at a.js:10\r\n\r\n");
  // A parse error starts with its own line text and carries no trace lines.
  std::string syntax = report("var = ;");
  EXPECT_EQ(syntax.rfind("SCRIPT: error: parse error at line 1", 0), 0u) << syntax;
  EXPECT_EQ(syntax.find("  at "), std::string::npos);
  // The composed text stops at 127 characters; the trace is lost with it.
  std::string longtext(200, 'L');
  EXPECT_EQ(report("die('" + longtext + "')"), "SCRIPT: error: " + std::string(127, 'L') + "\r\n");
  std::string near(120, 'N');
  // The text after "SCRIPT: error: " stops at 127 characters: 120 N's plus "  at a." make 127, so
  // ".js:1" is lost.
  EXPECT_EQ(report("die('" + near + "')"), "SCRIPT: error: " + near + "  at a.\r\n");
}

TEST_F(ApiTest, RegistrationOrderOfGlobalsAndModules) {
  destroy_engine(e_);
  host_.modules.clear();
  host_.modules.push_back([](Engine* e, Value g) { set_property(e, g, "First", make_object(e)); });
  host_.modules.push_back([](Engine* e, Value g) { set_property(e, g, "Second", make_object(e)); });
  e_ = create_engine(host_);
  // for-in over global lists the script's own s first, then the two module globals in reverse
  // order of registration, then the built-ins.
  std::string src = "var s = ''; for (var k in global) s = s + k + ' '; s";
  Value out = VALUE_UNDEFINED;
  ASSERT_EQ(execute(e_, "t.js", src.data(), src.size(), &out), NO_ERROR) << error_text(e_);
  std::size_t n = 0;
  const char* p = get_string(e_, &out, &n);
  EXPECT_EQ(std::string(p, n),
            "s Second First unescape escape parseFloat parseInt isNaN NaN Bytes Object JSON mem chr gc die "
            "mkstr print global ");
}

// Two modules' slots stay apart, a second setting replaces the first, and a
// key never set finds nothing.
TEST_F(ApiTest, ModuleContextSlotsAreKeyedPerModule) {
  // Slots are found by the key's address, so three chars with the same value still serve as three
  // different keys.
  const char key_a = 0, key_b = 0, key_unset = 0;
  int a = 1, b = 2, a2 = 3;
  set_module_context(e_, &key_a, &a);
  set_module_context(e_, &key_b, &b);
  EXPECT_EQ(module_context(e_, &key_a), &a);
  EXPECT_EQ(module_context(e_, &key_b), &b);
  set_module_context(e_, &key_a, &a2);
  EXPECT_EQ(module_context(e_, &key_a), &a2);
  EXPECT_EQ(module_context(e_, &key_unset), nullptr);
}

}  // namespace
}  // namespace corvane

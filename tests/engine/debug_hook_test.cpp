// The debugging seam: which lines a run enters (the compiler's line records
// seen through the hook), frames, names and values of a paused run, and
// evaluation in a frame.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/api.h"
#include "engine/debug_hook.h"
#include "engine/debug_inspect.h"

namespace corvane {
namespace {

// Records every line entered; runs `at_line` when line `stop_line` is entered.
class RecordingHook : public DebugHook {
 public:
  std::string lines;
  std::string errors;
  int stop_line = 0;
  std::function<void(Engine*, std::uint32_t)> at_line;
  CodeMap code;

  void on_instruction(Engine* e, std::uint32_t offset) override {
    if (inside_) return;
    const CodeLines* part = code.find(e, offset);
    if (!part || part->file == "<eval>") return;
    int line = tracker_.step(part, offset, call_depth(e));
    if (!line) return;
    lines += (lines.empty() ? "" : " ") + std::to_string(line);
    if (line == stop_line && at_line) {
      inside_ = true;
      at_line(e, offset);
      inside_ = false;
    }
  }
  void on_error(Engine* e, std::uint32_t offset) override {
    const CodeLines* part = code.find(e, offset);
    errors += std::string(error_text(e)) + "@" + std::to_string(part ? part->line_at(part->instruction_at(offset)) : 0);
  }

 private:
  bool inside_ = false;
  LineTracker tracker_;
};

struct HookedRun {
  RecordingHook hook;
  std::string log;
  int rc = 0;
  void go(const std::string& src) {
    EngineHost host;
    host.debug = &hook;
    host.log = [this](const char* p, std::size_t n) { log.append(p, n); };
    EngineOwner e(create_engine(host));
    rc = execute(e.get(), "t.js", src.data(), src.size());
  }
};

TEST(DebugHook, LinesEnteredFollowTheStatements) {
  struct Case {
    const char* src;
    const char* lines;
  } cases[] = {
      // A loop's jump back belongs to its head, not to the statement after it.
      {"var t = 0;\nfor (var i = 0; i < 2; i++) {\n  t += i;\n}\nt;", "1 2 3 2 3 2 5"},
      {"var k = 0;\nwhile (k < 2) {\n  k++;\n}\nk;", "1 2 3 2 3 2 5"},
      // A call enters at its first statement (binding the parameters is no line
      // of its own); a function's closing code stays on its last statement.
      {"function f(a) {\n  var b = a;\n  return b;\n}\nf(1);\nf(2);", "1 5 2 3 6 2 3"},
      {"if (1 > 2) {\n  print(1);\n} else {\n  print(2);\n}\n", "1 4"},
      {"var o = {\n  f: function (x) {\n    return x;\n  }\n};\no.f(1);", "1 2 5 6 3"},
  };
  for (const Case& c : cases) {
    HookedRun r;
    r.go(c.src);
    EXPECT_EQ(r.rc, 0) << c.src;
    EXPECT_EQ(r.hook.lines, c.lines) << c.src;
  }
}

TEST(DebugHook, FramesNamesAndEvaluation) {
  const char* src =
      "var g = 5;\n"
      "function inner(x) {\n"
      "  var local = { n: x, list: [1, 2] };\n"
      "  return local.n;\n"
      "}\n"
      "var outer = function (y) {\n"
      "  var z = y * 2;\n"
      "  return inner(z) + 1;\n"
      "};\n"
      "print(outer(3));\n";
  HookedRun r;
  std::string seen;
  r.hook.stop_line = 4;
  r.hook.at_line = [&](Engine* e, std::uint32_t offset) {
    auto frames = call_frames(e, offset);
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) {
      const CodeLines* part = r.hook.code.find(e, f.offset);
      const CodeLines::Function* fn = part->function_at(f.offset);
      seen += (fn ? fn->name : "top") + ":" + std::to_string(part->line_at(f.offset)) + " ";
    }
    for (const auto& [name, v] : frame_locals(e, frames[0])) seen += name + "=" + display_value(e, v) + " ";
    for (const auto& [name, v] : frame_locals(e, frames[1])) seen += name + "=" + display_value(e, v) + " ";
    Value out = VALUE_UNDEFINED;
    std::string error;
    // Each frame sees its own names; the run's state survives a failed evaluation.
    EXPECT_TRUE(evaluate_in_frame(e, frames[1], "z + g", &out, &error)) << error;
    seen += display_value(e, out) + " ";
    EXPECT_FALSE(evaluate_in_frame(e, frames[1], "local", &out, &error));
    seen += error + " ";
    EXPECT_TRUE(assign_in_frame(e, frames[0], "x", make_number(9)));
    EXPECT_FALSE(assign_in_frame(e, frames[0], "nowhere", make_number(9)));
    EXPECT_TRUE(evaluate_in_frame(e, frames[0], "x", &out, &error));
    seen += display_value(e, out) + " ";
    Value local = frame_locals(e, frames[0])[0].second;
    EXPECT_TRUE(assign_member(e, local, "n", make_number(40)));
  };
  r.go(src);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(seen,
            "inner:4 outer:8 top:10 local={n, list} x=6 z=6 y=3 11 [local] is not defined 9 ");
  // The assignment made while paused is what the script then returns.
  EXPECT_EQ(r.log, "41 \r\n");
}

// An evaluation in an outer frame sets the inner frames' scopes aside; a
// collection it runs must keep them, or the paused function comes back to
// freed variables.
TEST(DebugHook, ACollectionInAnOuterFrameKeepsTheInnerScopes) {
  const char* src =
      "function inner(x) {\n"
      "  var local = { n: x, text: 'kept ' + x };\n"
      "  return local.text + ' ' + local.n;\n"
      "}\n"
      "var outer = function (y) {\n"
      "  return inner(y * 2);\n"
      "};\n"
      "print(outer(3));\n";
  HookedRun r;
  r.hook.stop_line = 3;
  r.hook.at_line = [&](Engine* e, std::uint32_t offset) {
    auto frames = call_frames(e, offset);
    ASSERT_EQ(frames.size(), 3u);
    Value out = VALUE_UNDEFINED;
    std::string error;
    EXPECT_TRUE(evaluate_in_frame(e, frames[1], "gc(); var junk = []; "
                                                "for (var i = 0; i < 500; i++) { junk.push({ n: i, t: 'junk' + i }); } y",
                                  &out, &error))
        << error;
    EXPECT_EQ(display_value(e, out), "3");
  };
  r.go(src);
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.log, "kept 6 6 \r\n");
}

TEST(DebugHook, ErrorsAreReportedWhereRaisedOnce) {
  HookedRun r;
  // Raised in a function that apply called: reported there, not again by each caller.
  r.go("function f(o) {\n  return o.x.y;\n}\nvar g = function (v) {\n  f({});\n};\ng.apply(null, [1]);\n");
  EXPECT_NE(r.rc, 0);
  EXPECT_EQ(r.hook.errors, "type error@2");
}

}  // namespace
}  // namespace corvane

// Breakpoint conditions and logpoint messages are tested on every pass over
// their line; code parts are never freed, so each text must be compiled once,
// not once per pass (a long loop ran out of memory that way).
#include <gtest/gtest.h>

#include <string>

#include "debugger/script_debugger.h"
#include "engine/api.h"

namespace {

using corvane::Breakpoint;

TEST(BreakpointText, ConditionAndLogMessageCompileOnceHoweverOftenTheLineRuns) {
  corvane::ScriptDebugger debugger;
  std::string logged;
  debugger.on_log = [&](const std::string& text) { logged += text; };
  int stops = 0;
  debugger.on_stopped = [&](const corvane::StopEvent&) { ++stops; };
  Breakpoint never;
  never.line = 3;
  never.condition = "i < 0";
  Breakpoint every_thousandth;
  every_thousandth.line = 4;
  every_thousandth.hit_condition = "% 1000";
  every_thousandth.log_message = "sum {sum} at {i}";
  debugger.set_breakpoints("loop.js", {never, every_thousandth});

  corvane::EngineHost host;
  host.debug = &debugger;
  corvane::EngineOwner engine(corvane::create_engine(host));
  const std::string script =
      "var i = 0, sum = 0;\n"
      "while (i < 3000) {\n"
      "  sum = sum + i;\n"
      "  i++;\n"
      "}\n";
  ASSERT_EQ(corvane::execute(engine.get(), "loop.js", script.data(), script.size()), 0)
      << corvane::error_text(engine.get());
  EXPECT_EQ(stops, 0);
  EXPECT_EQ(logged, "sum 499500 at 999\nsum 1999000 at 1999\nsum 4498500 at 2999\n");
  // The script, the condition and the message's two expressions.
  corvane::CodeMap code;
  EXPECT_EQ(code.all(engine.get()).size(), 4u);
}

}  // namespace

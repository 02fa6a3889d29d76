// An engine whose log goes to a string: runs script text and reports the
// display form of the last expression, or the error the run stopped with.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/sink.h"

namespace corvane {

// A table row: script text and the expected display form (or error).
struct EvalCase {
  const char* src;
  const char* expected;
};

class ScriptTest : public ::testing::Test {
 protected:
  void SetUp() override { start(EngineHost{}); }
  void TearDown() override { destroy_engine(e_); }

  // Replaces the engine with one made from `host` (the log is always ours).
  void start(EngineHost host) {
    if (e_) destroy_engine(e_);
    host.log = [this](const char* p, std::size_t n) {
      log_.append(p, n);
      posts_.emplace_back(p, n);
    };
    e_ = create_engine(host);
    ASSERT_NE(e_, nullptr);
  }

  // "display form" on success, "error <code>: <text>" on failure.
  std::string eval(const std::string& src) {
    Value out = VALUE_UNDEFINED;
    int rc = execute(e_, "t.js", src.data(), src.size(), &out);
    if (rc != NO_ERROR) return "error " + std::to_string(rc) + ": " + error_text(e_);
    return show(out);
  }

  std::string show(Value v) {
    FixedSink<4096> s;
    format_value(e_, v, s);
    return std::string(s.data, s.length);
  }

  template <std::size_t N>
  void expect_all(const EvalCase (&cases)[N]) {
    for (const EvalCase& c : cases) EXPECT_EQ(eval(c.src), c.expected) << c.src;
  }
  void expect_all(std::initializer_list<EvalCase> cases) {
    for (const EvalCase& c : cases) EXPECT_EQ(eval(c.src), c.expected) << c.src;
  }

  // The five stack depths, to check that a run leaves them as it found them.
  std::string depths() const {
    return std::to_string(e_->stacks.data.size()) + "/" + std::to_string(e_->stacks.calls.size()) + "/" +
           std::to_string(e_->stacks.args.size()) + "/" + std::to_string(e_->stacks.scopes.size()) + "/" +
           std::to_string(e_->stacks.loops.size());
  }

  Engine* e_ = nullptr;
  std::string log_;                 // everything the log sink received
  std::vector<std::string> posts_;  // the same, one entry per write
};

}  // namespace corvane

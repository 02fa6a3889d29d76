// A script engine for library tests: evaluates a script and gives back the
// display form of its last expression, or the error it stopped with.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/sink.h"

namespace corvane {

class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EngineHost host;
    host.log = [this](const char* p, std::size_t n) { log_.append(p, n); };
    e_ = create_engine(host);
    ASSERT_NE(e_, nullptr);
  }
  void TearDown() override { destroy_engine(e_); }

  // "display form" on success, "error <code>: <text>" on failure.
  std::string eval(const std::string& src) {
    Value out = VALUE_UNDEFINED;
    int rc = execute(e_, "t.js", src.data(), src.size(), &out);
    if (rc != NO_ERROR) return "error " + std::to_string(rc) + ": " + error_text(e_);
    FixedSink<4096> s;
    format_value(e_, out, s);
    return std::string(s.data, s.length);
  }

  Engine* e_ = nullptr;
  std::string log_;
};

}  // namespace corvane

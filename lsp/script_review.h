// What a careful reviewer of a box script points out beyond the compiler:
// statements the run rejects only when it reaches them (a `break` outside a
// loop, a `return` outside a function), and places where the dialect does
// not do what a JavaScript writer expects.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/script_tokens.h"

namespace corvane {

struct ScriptFinding {
  enum Severity { ERROR = 1, WARNING = 2 };
  std::size_t offset = 0;
  std::size_t length = 0;
  Severity severity = WARNING;
  std::string message;
};

std::vector<ScriptFinding> review_script(std::string_view source, const std::vector<ScriptToken>& tokens);

}  // namespace corvane

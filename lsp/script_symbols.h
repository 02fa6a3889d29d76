// The outline of a script: its functions (with their parameters) and its
// top-level variables, for the editor's symbol list, go-to-definition and
// the signatures of the script's own functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/script_tokens.h"

namespace corvane {

struct ScriptSymbol {
  enum Kind { FUNCTION, VARIABLE } kind = VARIABLE;
  std::string name;
  std::vector<std::string> parameters;  // functions only
  std::size_t name_offset = 0;
  std::size_t name_length = 0;
  std::size_t begin = 0;  // the whole definition
  std::size_t end = 0;
  std::string signature() const;
};

std::vector<ScriptSymbol> script_symbols(std::string_view source, const std::vector<ScriptToken>& tokens);

}  // namespace corvane

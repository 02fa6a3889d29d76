// Everything the editor underlines in a script: the compiler's own error (the
// box's text, at the token it stopped at) and the reviewer's findings.
#pragma once

#include <string_view>
#include <vector>

#include "lsp/script_review.h"
#include "lsp/script_tokens.h"

namespace corvane {

// Compiles in an engine of its own each time: a compiled unit stays in its
// engine for good, so one engine would grow with every edit.
std::vector<ScriptFinding> check_script(std::string_view text, const std::vector<ScriptToken>& tokens);

}  // namespace corvane

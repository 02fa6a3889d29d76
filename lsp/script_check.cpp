/*
 * Compiles the text in a BoxEngine made for this call, turns a failure into one ERROR finding with
 * the engine's error text, then appends the reviewer's findings.
 */
#include "lsp/script_check.h"

#include <string>

#include "engine/compiler.h"
#include "lsp/box_engine.h"

namespace corvane {

std::vector<ScriptFinding> check_script(std::string_view text, const std::vector<ScriptToken>& tokens) {
  std::vector<ScriptFinding> out;
  BoxEngine box;
  Engine* e = box.get();
  CompileStop stop;
  if (compile_script(e, "script.js", text.data(), text.size(), &stop) != 0) {
    ScriptFinding f;
    f.severity = ScriptFinding::ERROR;
    f.message = error_text(e);
    f.offset = stop.offset;
    // The underline takes the first token that starts at the stop offset, or a nonzero-kind token
    // spanning it; with neither, it stays zero-length at stop.offset.
    for (const ScriptToken& t : tokens)
      if (t.offset == stop.offset || (t.kind != 0 && t.offset < stop.offset && stop.offset < t.offset + t.length)) {
        f.offset = t.offset;
        f.length = t.length;
        break;
      }
    out.push_back(std::move(f));
  }
  std::vector<ScriptFinding> review = review_script(text, tokens);
  out.insert(out.end(), review.begin(), review.end());
  return out;
}

}  // namespace corvane

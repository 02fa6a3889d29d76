/*
 * Runs the engine's lexer to the end of the text and records, for each token, its kind, byte span,
 * line and whether it is the first token on its line.
 */
#include "lsp/script_tokens.h"

#include <algorithm>

#include "engine/lexer.h"

namespace corvane {

std::vector<std::size_t> line_starts(std::string_view source) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < source.size(); ++i)
    if (source[i] == '\n') starts.push_back(i + 1);
  return starts;
}

int line_of(const std::vector<std::size_t>& starts, std::size_t offset) {
  auto it = std::upper_bound(starts.begin(), starts.end(), offset);
  return static_cast<int>(it - starts.begin()) - 1;
}

std::vector<ScriptToken> script_tokens(std::string_view source) {
  std::vector<std::size_t> starts = line_starts(source);
  Lexer lx;
  lexer_init(&lx, source.data(), source.size());
  std::vector<ScriptToken> out;
  int last_line = -1;
  for (;;) {
    int kind = next_token(&lx);
    ScriptToken t;
    t.kind = kind;
    const char* begin = lx.current.text;
    // A string token's text starts after its quote.
    if (kind == TK_STRING && begin > source.data()) --begin;
    t.offset = static_cast<std::size_t>(begin - source.data());
    t.length = kind == TK_END ? 0 : static_cast<std::size_t>(lx.cursor - begin);
    t.line = line_of(starts, t.offset);
    // last_line starts at -1, so the first token is always marked as starting a line.
    t.starts_line = t.line != last_line;
    last_line = t.line;
    out.push_back(t);
    if (kind == TK_END) break;
  }
  return out;
}

}  // namespace corvane

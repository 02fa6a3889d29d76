// A script's tokens with their places, read by the engine's own lexer so the
// editor sees the text exactly as the box does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

struct ScriptToken {
  int kind = 0;             // TokenKind of engine/lexer.h
  std::size_t offset = 0;   // first byte (a string's opening quote)
  std::size_t length = 0;   // through the closing quote
  int line = 0;             // 0-based line of the first byte
  bool starts_line = false; // nothing but blanks or comments before it on its line
  std::string_view text(std::string_view source) const { return source.substr(offset, length); }
};

// Every token up to the end of the text; the TK_END token closes the list.
std::vector<ScriptToken> script_tokens(std::string_view source);

// Byte offsets of the start of each line.
std::vector<std::size_t> line_starts(std::string_view source);
// 0-based line of a byte offset.
int line_of(const std::vector<std::size_t>& starts, std::size_t offset);

}  // namespace corvane

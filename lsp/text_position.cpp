/*
 * PositionMap keeps the text and its line starts, and converts between byte offsets and editor
 * positions by walking one line and summing UTF-16 units per UTF-8 lead byte.
 */
#include "lsp/text_position.h"

#include <algorithm>

#include "lsp/script_tokens.h"

namespace corvane {

namespace {

// UTF-16 units of the UTF-8 sequence led by this byte (continuation bytes count 0).
int utf16_units(unsigned char lead) {
  if ((lead & 0xC0) == 0x80) return 0;
  // Only four-byte sequences lie outside the 16-bit range, and each takes a surrogate pair.
  return lead >= 0xF0 ? 2 : 1;
}

}  // namespace

PositionMap::PositionMap(std::string_view source) : source_(source), starts_(line_starts(source)) {}

TextPosition PositionMap::position(std::size_t offset) const {
  offset = std::min(offset, source_.size());
  TextPosition p;
  p.line = line_of(starts_, offset);
  for (std::size_t i = starts_[static_cast<std::size_t>(p.line)]; i < offset; ++i)
    p.character += utf16_units(static_cast<unsigned char>(source_[i]));
  return p;
}

std::size_t PositionMap::offset(TextPosition p) const {
  if (p.line < 0) return 0;
  if (p.line >= line_count()) return source_.size();
  std::size_t i = starts_[static_cast<std::size_t>(p.line)];
  int units = 0;
  while (i < source_.size() && source_[i] != '\n' && units < p.character) {
    units += utf16_units(static_cast<unsigned char>(source_[i]));
    ++i;
    while (i < source_.size() && utf16_units(static_cast<unsigned char>(source_[i])) == 0) ++i;
  }
  return i;
}

}  // namespace corvane

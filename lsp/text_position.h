// Editor positions: a 0-based line and a column counted in UTF-16 code units,
// as editors count them; scripts are UTF-8 bytes.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace corvane {

struct TextPosition {
  int line = 0;
  int character = 0;
};

class PositionMap {
 public:
  explicit PositionMap(std::string_view source);
  TextPosition position(std::size_t offset) const;
  // The byte offset of a position; past the end of its line it is the line's end.
  std::size_t offset(TextPosition p) const;
  int line_count() const { return static_cast<int>(starts_.size()); }

 private:
  std::string_view source_;
  std::vector<std::size_t> starts_;
};

}  // namespace corvane

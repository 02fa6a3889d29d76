/*
 * Searches and quotes the accumulated log text for expectation checks. find locates text at or
 * after an offset. tail and tail_from cut the end of the log and pass it to quoted, which escapes
 * it onto one line. hex_text renders bytes as space-separated hex pairs.
 */
#include "cli/expectations.h"

#include <cstdio>

namespace corvane {

bool LogRecord::find(std::string_view what, std::size_t from, std::size_t* end) const {
  // A start past the end fails at once. A start equal to the size is still searched, where only an
  // empty `what` matches.
  if (from > text_.size()) return false;
  const std::size_t at = std::string_view(text_).find(what, from);
  if (at == std::string_view::npos) return false;
  if (end) *end = at + what.size();
  return true;
}

std::string LogRecord::tail(int lines) const {
  std::size_t end = text_.size();
  while (end > 0 && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
  std::size_t start = end;
  // Steps back one newline per line. For "a\nb\nc\n" with lines = 2: end = 5, start goes 3 then 1,
  // and skipping that '\n' gives "b\nc".
  for (int n = 0; n < lines && start > 0; ++n) {
    const std::size_t nl = text_.rfind('\n', start - 1);
    start = nl == std::string::npos ? 0 : nl;
    if (nl == std::string::npos) break;
  }
  if (start < end && text_[start] == '\n') ++start;
  return quoted(std::string_view(text_).substr(start, end - start));
}

std::string LogRecord::tail_from(std::string_view start) const {
  // Searching with a leading "\n" matches only at the start of a line, and rfind picks the last
  // such line.
  std::size_t at = text_.rfind("\n" + std::string(start));
  if (at != std::string::npos) ++at;
  else if (text_.compare(0, start.size(), start) == 0) at = 0;
  else return tail();
  std::size_t end = text_.size();
  while (end > at && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
  return quoted(std::string_view(text_).substr(at, end - at));
}

std::string quoted(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    switch (c) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        // Printable ASCII is copied as is. Any other byte becomes \x with two hex digits, e.g.
        // byte 27 becomes \x1b.
        if (c >= 32 && c < 127) {
          out.push_back(static_cast<char>(c));
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        }
    }
  }
  return out + "\"";
}

std::string hex_text(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out.push_back(' ');
    // The high nibble comes first, then the low, so byte 10 becomes "0a".
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace corvane

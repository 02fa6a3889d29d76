// The log control's escaping of raw bytes.
#include "toolkit/log_text.h"

namespace corvane {

void append_escaped_log_text(std::string* out, const char* bytes, std::size_t length) {
  static const char hex[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < length; ++i) {
    // The unsigned cast keeps c within 0..255, so c >> 4 always indexes hex.
    auto c = static_cast<unsigned char>(bytes[i]);
    // Tab, LF, CR and printable ASCII, backslash included, pass unchanged.
    if (c == 9 || c == 10 || c == 13 || (c >= 32 && c <= 126)) {
      out->push_back(static_cast<char>(c));
    } else {
      out->push_back('\\');
      // High nibble first: 0x1B becomes \1B.
      out->push_back(hex[c >> 4]);
      out->push_back(hex[c & 15]);
    }
  }
}

std::string escape_log_text(const char* bytes, std::size_t length) {
  std::string out;
  append_escaped_log_text(&out, bytes, length);
  return out;
}

}  // namespace corvane

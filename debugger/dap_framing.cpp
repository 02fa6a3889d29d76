/*
 * Splits a DAP byte stream into message bodies and frames outgoing ones. feed appends raw bytes to
 * the buffer, and each call to next takes at most one whole message from its front, leaving the
 * rest for later calls.
 */
#include "debugger/dap_framing.h"

#include <charconv>
#include <strings.h>

namespace corvane {

DapFrameReader::Result DapFrameReader::next(std::string* body) {
  std::size_t end = buffer_.find("\r\n\r\n");
  // Without a blank line yet, more than 4096 buffered bytes means a header block too long to
  // accept.
  if (end == std::string::npos) return buffer_.size() > 4096 ? BAD_HEADER : NEED_MORE;
  std::size_t length = 0;
  bool have_length = false;
  for (std::size_t at = 0; at < end;) {
    std::size_t eol = buffer_.find("\r\n", at);
    std::string line = buffer_.substr(at, eol - at);
    at = eol + 2;
    constexpr char NAME[] = "Content-Length:";
    // Header names match without regard to case, and any other header is skipped. When
    // Content-Length repeats, the last one counts.
    if (line.size() > sizeof NAME - 1 && strncasecmp(line.c_str(), NAME, sizeof NAME - 1) == 0) {
      std::size_t p = sizeof NAME - 1;
      while (p < line.size() && line[p] == ' ') ++p;
      auto [ptr, ec] = std::from_chars(line.data() + p, line.data() + line.size(), length);
      if (ec != std::errc() || ptr != line.data() + line.size() || length > MAX_BODY) return BAD_HEADER;
      have_length = true;
    }
  }
  if (!have_length) return BAD_HEADER;
  // The body starts after the four-byte blank line. If fewer than `length` bytes follow it, the
  // buffer is left untouched until more arrive.
  if (buffer_.size() - (end + 4) < length) return NEED_MORE;
  *body = buffer_.substr(end + 4, length);
  buffer_.erase(0, end + 4 + length);
  return MESSAGE;
}

std::string dap_frame(const std::string& body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace corvane

// The Debug Adapter Protocol's framing: each message is a header block
// ("Content-Length: N", CRLF-terminated lines, an empty line) and N bytes of
// JSON.
#pragma once

#include <cstddef>
#include <string>

namespace corvane {

class DapFrameReader {
 public:
  // Largest message accepted; a longer one is a protocol error.
  static constexpr std::size_t MAX_BODY = 16u << 20;

  void feed(const char* bytes, std::size_t n) { buffer_.append(bytes, n); }
  enum Result { MESSAGE, NEED_MORE, BAD_HEADER };
  // The next complete body, when there is one.
  Result next(std::string* body);

 private:
  std::string buffer_;
};

// The framed form of a message body.
std::string dap_frame(const std::string& body);

}  // namespace corvane

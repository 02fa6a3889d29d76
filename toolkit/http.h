// A small HTTP/1.1 client codec: the request builder and a response parser
// that collects chunks, splits off header fields and waits for the body.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::http {

constexpr int DEFAULT_SIZE = 1024;
constexpr const char* DEFAULT_CONTENT_TYPE = "application/x-www-form-urlencoded";

std::vector<std::uint8_t> build_request(std::string_view method, std::string_view host, std::string_view uri,
                                        std::string_view body, std::string_view content_type, bool keep_alive);

// Where header fields go. Each response starts a fresh set: fields of an
// earlier response never show in, or frame, a later one.
class HeaderStore {
 public:
  virtual ~HeaderStore() = default;
  // A new response begins: the fields from now on form a new set.
  virtual void start_fresh() = 0;
  virtual void set_text(std::string_view name, std::string_view value) = 0;
  virtual void set_number(std::string_view name, double value) = 0;
};

// One response: status code and the body when one was taken. False stops.
using Deliver = std::function<bool(int code, const std::string* body)>;

// Follows the responses on one connection as HTTP/1.1 frames them: interim
// (1xx) responses are skipped, 204 and 304 have no body, a body is counted
// by Content-Length or by its chunks (extensions and trailers ignored), so
// the next response is found right where one ends. A body larger than the
// buffer is delivered cut (body_cut()) and the rest of it skipped. A status
// line at the start of a chunk always begins a new response (a new
// connection on the same parser).
class Parser {
 public:
  // capacity: size + 2 bytes, at least 3; size bytes of status line, header
  // lines and body are kept.
  explicit Parser(std::uint16_t capacity);
  void feed(const std::uint8_t* data, std::size_t n, HeaderStore* headers, const Deliver& deliver);
  // While a response is delivered: whether its body was cut to the buffer.
  bool body_cut() const { return delivered_cut_; }

 private:
  enum class State : std::uint8_t {
    IDLE,         // between responses with no framing: bytes are dropped
    HEAD,         // status line and header lines
    BODY,         // Content-Length bytes
    CHUNK_SIZE,   // hex digits of a chunk size
    CHUNK_LINE,   // the rest of the chunk-size line (extensions)
    CHUNK_DATA,
    CHUNK_END,    // the CR LF after a chunk's data
    TRAILER,      // trailer lines after the last chunk, up to an empty line
  };
  // Takes bytes of the chunk from data[*i] on; false when the callback failed.
  bool step(const std::uint8_t* data, std::size_t n, std::size_t* i, HeaderStore* headers, const Deliver& deliver);
  std::size_t take_head(const std::uint8_t* p, std::size_t n, HeaderStore* headers, const Deliver& deliver, bool* ok);
  bool headers_done(HeaderStore* headers, const Deliver& deliver);
  void start(bool checked, int code, HeaderStore* headers);
  void keep_body(const std::uint8_t* p, std::size_t n);
  bool finish(bool with_body, const Deliver& deliver, State next, HeaderStore* headers);
  void chunk_size_line_read();
  void read_header_fields(HeaderStore* headers);

  State state_ = State::IDLE;
  // The status line was checked (it began a chunk); else it is checked once
  // it is whole, since a response after another may be cut anywhere.
  bool status_checked_ = false;
  int code_ = 0;
  std::size_t total_ = 0;       // bytes kept in buffer_
  std::size_t head_end_ = 0;    // where the body begins in buffer_
  std::uint64_t left_ = 0;      // body or chunk bytes still to come
  bool saw_digit_ = false;      // chunk size: a digit was read
  std::size_t line_ = 0;        // trailer: bytes of the current line
  bool cut_ = false;
  bool delivered_cut_ = false;
  bool chunked_ = false;
  std::optional<long long> content_length_;
  std::vector<std::uint8_t> buffer_;
};

// A HeaderStore over a plain list, for use without a script engine.
class HeaderList : public HeaderStore {
 public:
  struct Field {
    std::string name;
    std::string text;
    bool is_number = false;
    double number = 0;
  };
  std::vector<Field> fields;
  const Field* find(std::string_view name) const;
  void start_fresh() override { fields.clear(); }
  void set_text(std::string_view name, std::string_view value) override;
  void set_number(std::string_view name, double value) override;
  // The field as an integer; a field that is no number gives INT32_MIN.
  long long number(std::string_view name) const;

 private:
  Field& slot(std::string_view name);
};

}  // namespace corvane::http

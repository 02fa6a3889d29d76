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

// Decodes a chunked body in [p, p + n): the data size, or -1 until the
// last (zero-size) chunk has arrived. With out, the data is appended there.
long decode_chunked(const std::uint8_t* p, std::size_t n, std::string* out);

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

class Parser {
 public:
  // capacity: size + 2 bytes, at least 3.
  explicit Parser(std::uint16_t capacity);
  void feed(const std::uint8_t* data, std::size_t n, HeaderStore* headers, const Deliver& deliver);

 private:
  void read_header_fields(std::size_t header_end, HeaderStore* headers);

  enum class State : std::uint8_t { IDLE, STATUS_SEEN, HEADERS_READ };
  State state_ = State::IDLE;
  std::uint16_t code_ = 0;
  std::uint16_t total_ = 0;
  // This response's framing, from its own header lines (names in any case).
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

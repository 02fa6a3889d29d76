#include "toolkit/http.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "engine/hex_digit.h"

namespace corvane::http {

namespace {

bool is_blank(std::uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }


// A text-to-integer conversion bounded by end: blanks, a sign, digits in the
// base (16 also takes a 0x prefix). Saturates instead of overflowing.
// *digits_end is where the digits stopped, or nullptr when there were none.
long long read_integer(const std::uint8_t* p, const std::uint8_t* end, int base, const std::uint8_t** digits_end) {
  while (p < end && is_blank(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (base == 16 && end - p >= 3 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_digit_value(p[2]) >= 0) p += 2;
  long long v = 0;
  const std::uint8_t* start = p;
  for (; p < end; ++p) {
    const int d = hex_digit_value(*p);
    if (d < 0 || d >= base) break;
    v = v > (LLONG_MAX - d) / base ? LLONG_MAX : v * base + d;
  }
  if (digits_end) *digits_end = p == start ? nullptr : p;
  return negative ? -v : v;
}

// Header names are compared as HTTP compares them: without regard to case.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

const std::uint8_t* find(const std::uint8_t* p, const std::uint8_t* end, const char* what) {
  const std::size_t n = std::strlen(what);
  const auto* w = reinterpret_cast<const std::uint8_t*>(what);
  const std::uint8_t* hit = std::search(p, end, w, w + n);
  return hit == end ? nullptr : hit;
}

}  // namespace

std::vector<std::uint8_t> build_request(std::string_view method, std::string_view host, std::string_view uri,
                                        std::string_view body, std::string_view content_type, bool keep_alive) {
  std::string out;
  out.reserve(method.size() + host.size() + uri.size() + body.size() + content_type.size() + 128);
  out.append(method).append(" ").append(uri).append(" HTTP/1.1\r\nHost: ").append(host).append("\r\n");
  out.append(keep_alive ? "Connection: keep-alive\r\n" : "Connection: close\r\n");
  if (method == "POST" && !body.empty()) {
    out.append("Content-Type: ").append(content_type).append("\r\nContent-Length: ");
    out.append(std::to_string(body.size())).append("\r\n\r\n").append(body);
  } else {
    out.append("\r\n");
  }
  return {out.begin(), out.end()};
}

long decode_chunked(const std::uint8_t* p, std::size_t n, std::string* out) {
  const std::uint8_t* end = p + n;
  long long sum = 0;
  std::size_t pos = 0;
  bool ended = false;
  while (pos < n) {
    const std::uint8_t* digits_end = nullptr;
    const long long size = read_integer(p + pos, end, 16, &digits_end);
    // A negative size is malformed; it ends the body like the last chunk.
    if (size <= 0 || !digits_end) {
      ended = true;
      break;
    }
    // The chunk-size line is the digits and CR LF; the data follows.
    const std::size_t data = static_cast<std::size_t>(digits_end - p) + 2;
    if (data > n || static_cast<unsigned long long>(size) > n - data) return -1;
    if (out) out->append(reinterpret_cast<const char*>(p + data), static_cast<std::size_t>(size));
    pos = data + static_cast<std::size_t>(size) + 2;
    sum += size;
  }
  // Data that stops right after a chunk is not the whole body yet: wait for
  // the last chunk rather than deliver part of it and lose the rest.
  if (pos > n || !ended) return -1;
  return static_cast<long>(sum);
}

Parser::Parser(std::uint16_t capacity) : buffer_(capacity < 3 ? 3 : capacity) {}

void Parser::read_header_fields(std::size_t header_end, HeaderStore* headers) {
  const std::uint8_t* base = buffer_.data();
  const std::uint8_t* end = base + header_end;
  const std::uint8_t* status_end = find(base, base + total_, "\r\n");
  if (!status_end || status_end >= end) return;
  for (const std::uint8_t* line = status_end + 2;;) {
    const std::uint8_t* line_end = find(line, base + total_, "\r\n");
    if (!line_end || line_end > end) return;
    const std::uint8_t* colon = std::find(line, line_end, ':');
    if (colon == line_end) return;
    std::string_view name(reinterpret_cast<const char*>(line), static_cast<std::size_t>(colon - line));
    const std::uint8_t* value = colon + 1;
    while (value < line_end && (*value == ' ' || *value == '\t')) ++value;
    if (same_name(name.substr(0, 14), "Content-Length")) {
      const long long length = read_integer(value, line_end, 10, nullptr);
      headers->set_number(name, static_cast<double>(length));
      if (name.size() == 14) content_length_ = length;
    } else {
      if (same_name(name, "Transfer-Encoding")) chunked_ = true;
      headers->set_text(name, std::string_view(reinterpret_cast<const char*>(value),
                                               static_cast<std::size_t>(line_end - value)));
    }
    line = line_end + 2;
  }
}

void Parser::feed(const std::uint8_t* data, std::size_t n, HeaderStore* headers, const Deliver& deliver) {
  const std::size_t capacity = buffer_.size();
  if (n > 15 && std::memcmp(data, "HTTP/", 5) == 0 && data[8] == ' ') {
    const long long code = read_integer(data + 9, data + n, 10, nullptr);
    if (code >= 100) {
      state_ = State::STATUS_SEEN;
      code_ = static_cast<std::uint16_t>(std::min<long long>(code, INT_MAX));
      total_ = 0;
      chunked_ = false;
      content_length_.reset();
      headers->start_fresh();
    }
  }
  // At most size bytes are kept, always followed by a zero byte.
  const std::size_t take = std::min(n, capacity - 2 - total_);
  if (take) std::memcpy(buffer_.data() + total_, data, take);
  total_ = static_cast<std::uint16_t>(total_ + take);
  buffer_[total_] = 0;
  const bool all_taken = take == n;

  const std::uint8_t* base = buffer_.data();
  const std::uint8_t* header_end = find(base, base + total_, "\r\n\r\n");
  if (state_ == State::STATUS_SEEN && header_end) {
    read_header_fields(static_cast<std::size_t>(header_end - base), headers);
    state_ = State::HEADERS_READ;
  }
  if (state_ != State::HEADERS_READ || !header_end) return;

  const std::uint8_t* body_at = header_end + 4;
  const std::size_t body_n = static_cast<std::size_t>(base + total_ - body_at);
  // The raw text stops at the first zero byte, as the buffer's own terminator does.
  auto raw = [&] {
    const std::uint8_t* z = std::find(body_at, base + total_, 0);
    return std::string(reinterpret_cast<const char*>(body_at), static_cast<std::size_t>(z - body_at));
  };
  std::string body;
  bool has_body = true;
  if (chunked_) {
    if (decode_chunked(body_at, body_n, nullptr) >= 1) {
      decode_chunked(body_at, body_n, &body);
    } else if (all_taken) {
      return;
    } else {
      body = raw();
    }
  } else if (content_length_) {
    if (static_cast<long long>(body_n) < *content_length_) {
      if (all_taken) return;
    }
    body = raw();
  } else {
    has_body = false;
  }
  state_ = State::IDLE;
  deliver(code_, has_body ? &body : nullptr);
}

const HeaderList::Field* HeaderList::find(std::string_view name) const {
  for (const Field& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

HeaderList::Field& HeaderList::slot(std::string_view name) {
  for (Field& f : fields) {
    if (f.name == name) return f;
  }
  fields.push_back(Field{std::string(name), {}, false, 0});
  return fields.back();
}

void HeaderList::set_text(std::string_view name, std::string_view value) {
  Field& f = slot(name);
  f.text.assign(value);
  f.is_number = false;
}

void HeaderList::set_number(std::string_view name, double value) {
  Field& f = slot(name);
  f.text.clear();
  f.is_number = true;
  f.number = value;
}

long long HeaderList::number(std::string_view name) const {
  const Field* f = find(name);
  return f && f->is_number ? static_cast<long long>(f->number) : INT32_MIN;
}

}  // namespace corvane::http

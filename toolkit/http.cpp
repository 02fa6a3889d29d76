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

Parser::Parser(std::uint16_t capacity) : buffer_(capacity < 3 ? 3 : capacity) {}

namespace {

// The status code of a status line held in [p, p + n), or -1 when it is none.
int status_code(const std::uint8_t* p, std::size_t n) {
  if (n < 10 || std::memcmp(p, "HTTP/", 5) != 0 || p[8] != ' ') return -1;
  const long long code = read_integer(p + 9, p + n, 10, nullptr);
  return code >= 100 ? static_cast<int>(std::min<long long>(code, INT_MAX)) : -1;
}

bool contains_chunked(std::string_view value) {
  for (std::size_t at = 0; at + 7 <= value.size(); ++at) {
    if (same_name(value.substr(at, 7), "chunked")) return true;
  }
  return false;
}

// Far beyond any body the box can take; keeps a long run of hex digits from overflowing.
constexpr std::uint64_t MAX_CHUNK = std::uint64_t{1} << 48;

}  // namespace

void Parser::read_header_fields(HeaderStore* headers) {
  const std::uint8_t* base = buffer_.data();
  const std::uint8_t* end = base + head_end_;
  const std::uint8_t* status_end = find(base, end, "\r\n");
  if (!status_end) return;
  for (const std::uint8_t* line = status_end + 2;;) {
    const std::uint8_t* line_end = find(line, end, "\r\n");
    if (!line_end) return;
    const std::uint8_t* colon = std::find(line, line_end, ':');
    if (colon == line_end) return;
    std::string_view name(reinterpret_cast<const char*>(line), static_cast<std::size_t>(colon - line));
    const std::uint8_t* value = colon + 1;
    while (value < line_end && (*value == ' ' || *value == '\t')) ++value;
    const std::string_view text(reinterpret_cast<const char*>(value), static_cast<std::size_t>(line_end - value));
    if (same_name(name.substr(0, 14), "Content-Length")) {
      const long long length = read_integer(value, line_end, 10, nullptr);
      headers->set_number(name, static_cast<double>(length));
      if (name.size() == 14) content_length_ = length;
    } else {
      if (same_name(name, "Transfer-Encoding") && contains_chunked(text)) chunked_ = true;
      headers->set_text(name, text);
    }
    line = line_end + 2;
  }
}

// A new response begins here. `checked`: its status line began a chunk and
// was read already; otherwise it is read once it is whole.
void Parser::start(bool checked, int code, HeaderStore* headers) {
  state_ = State::HEAD;
  status_checked_ = checked;
  code_ = code;
  total_ = head_end_ = 0;
  left_ = 0;
  saw_digit_ = false;
  line_ = 0;
  cut_ = false;
  chunked_ = false;
  content_length_.reset();
  if (checked) headers->start_fresh();
}

void Parser::keep_body(const std::uint8_t* p, std::size_t n) {
  const std::size_t room = buffer_.size() - 2 - total_;
  const std::size_t k = std::min(room, n);
  std::memcpy(buffer_.data() + total_, p, k);
  total_ += k;
  if (k < n) cut_ = true;
}

// Hands the response over; `next` is IDLE when the connection's framing ends
// here, HEAD when the next response follows right after.
bool Parser::finish(bool with_body, const Deliver& deliver, State next, HeaderStore* headers) {
  std::string body;
  if (with_body) body.assign(reinterpret_cast<const char*>(buffer_.data() + head_end_), total_ - head_end_);
  delivered_cut_ = cut_;
  const int code = code_;
  if (next == State::HEAD) {
    start(false, 0, headers);
  } else {
    state_ = next;
  }
  return deliver(code, with_body ? &body : nullptr);
}

bool Parser::headers_done(HeaderStore* headers, const Deliver& deliver) {
  head_end_ = total_;
  read_header_fields(headers);
  // Interim responses announce the real one, which follows at once.
  if (code_ < 200 && code_ != 101) {
    start(false, 0, headers);
    return true;
  }
  // After 101 the connection speaks another protocol.
  if (code_ == 101) return finish(false, deliver, State::IDLE, headers);
  if (code_ == 204 || code_ == 304) return finish(false, deliver, State::HEAD, headers);
  if (chunked_) {
    state_ = State::CHUNK_SIZE;
    left_ = 0;
    saw_digit_ = false;
    return true;
  }
  if (content_length_ && *content_length_ >= 0) {
    if (*content_length_ == 0) return finish(true, deliver, State::HEAD, headers);
    left_ = static_cast<std::uint64_t>(*content_length_);
    state_ = State::BODY;
    return true;
  }
  // No length: the body runs to the end of the connection, which the parser
  // cannot see. The response is delivered now, without it.
  return finish(false, deliver, State::IDLE, headers);
}

// Takes header bytes up to the end of the header block (found across chunk
// boundaries), or all the chunk holds. Returns the bytes taken.
std::size_t Parser::take_head(const std::uint8_t* p, std::size_t n, HeaderStore* headers, const Deliver& deliver,
                              bool* ok) {
  *ok = true;
  const std::size_t before = total_;
  const std::size_t take = std::min(n, buffer_.size() - 2 - total_);
  std::memcpy(buffer_.data() + total_, p, take);
  const std::uint8_t* base = buffer_.data();
  const std::uint8_t* from = base + (before >= 3 ? before - 3 : 0);
  const std::uint8_t* end_mark = find(from, base + before + take, "\r\n\r\n");
  total_ = end_mark ? static_cast<std::size_t>(end_mark + 4 - base) : before + take;
  if (!status_checked_ && (total_ >= 16 || std::memchr(base, '\n', total_))) {
    const int code = status_code(base, total_);
    if (code < 0) {
      state_ = State::IDLE;
      return take;
    }
    status_checked_ = true;
    code_ = code;
    headers->start_fresh();
  }
  // Counted before headers_done, which may already begin the next response.
  const std::size_t taken = total_ - before;
  if (end_mark) {
    *ok = headers_done(headers, deliver);
  } else if (total_ + 2 >= buffer_.size()) {
    state_ = State::IDLE;  // header lines longer than the buffer: the framing is lost
  }
  return taken;
}

bool Parser::step(const std::uint8_t* data, std::size_t n, std::size_t* i, HeaderStore* headers,
                  const Deliver& deliver) {
  const std::uint8_t byte = data[*i];
  switch (state_) {
    case State::IDLE:
      *i = n;
      return true;
    case State::HEAD: {
      bool ok = true;
      *i += take_head(data + *i, n - *i, headers, deliver, &ok);
      return ok;
    }
    case State::BODY:
    case State::CHUNK_DATA: {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(left_, n - *i));
      keep_body(data + *i, take);
      *i += take;
      left_ -= take;
      if (left_ > 0) return true;
      if (state_ == State::BODY) return finish(true, deliver, State::HEAD, headers);
      state_ = State::CHUNK_END;
      return true;
    }
    case State::CHUNK_SIZE: {
      ++*i;
      const int digit = hex_digit_value(byte);
      if (digit >= 0) {
        left_ = std::min(left_ * 16 + static_cast<std::uint64_t>(digit), MAX_CHUNK);
        saw_digit_ = true;
        return true;
      }
      if (!saw_digit_ && (byte == ' ' || byte == '\t')) return true;
      if (!saw_digit_) {
        cut_ = true;  // not a chunk-size line: the body ends with what came so far
        return finish(true, deliver, State::IDLE, headers);
      }
      state_ = State::CHUNK_LINE;
      if (byte == '\n') chunk_size_line_read();
      return true;
    }
    case State::CHUNK_LINE:
      ++*i;
      if (byte == '\n') chunk_size_line_read();
      return true;
    case State::CHUNK_END:
      ++*i;
      if (byte == '\n') {
        state_ = State::CHUNK_SIZE;
        left_ = 0;
        saw_digit_ = false;
      }
      return true;
    case State::TRAILER:
      ++*i;
      if (byte == '\n') {
        if (line_ == 0) return finish(true, deliver, State::HEAD, headers);
        line_ = 0;
      } else if (byte != '\r') {
        ++line_;
      }
      return true;
  }
  return true;
}

// A chunk-size line ended (anything after the digits, an extension, is
// ignored): its data follows, or the trailer after the last chunk.
void Parser::chunk_size_line_read() {
  if (left_ == 0) {
    state_ = State::TRAILER;
    line_ = 0;
  } else {
    state_ = State::CHUNK_DATA;
  }
}

void Parser::feed(const std::uint8_t* data, std::size_t n, HeaderStore* headers, const Deliver& deliver) {
  if (n > 15) {
    const int code = status_code(data, n);
    if (code >= 0) start(true, code, headers);
  }
  for (std::size_t i = 0; i < n;) {
    if (!step(data, n, &i, headers, deliver)) return;
  }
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

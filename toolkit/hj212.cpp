/*
 * Wraps data segments in the HJ212 envelope and finds them again. build writes the head, the data
 * and the check. is_valid tests one complete envelope. Parser lets a FrameScanner hold the stream
 * and calls match on each held start, which answers need_more, none or a whole frame. feed then
 * passes only the data segment on.
 */
#include "toolkit/hj212.h"

#include <cstdio>
#include <cstring>

#include "engine/hex_digit.h"
#include "toolkit/crc16.h"

namespace corvane::hj212 {

namespace {


// The length field as a text-to-number conversion reads it: blanks, a sign,
// then digits up to the first non-digit.
long read_length(const std::uint8_t* p) {
  // Reads at most the four length bytes, so blanks or a sign use up digit places: " -12" gives
  // -12, and "00 5" gives 0.
  int i = 0;
  while (i < 4 && (p[i] == ' ' || (p[i] >= '\t' && p[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < 4 && (p[i] == '+' || p[i] == '-')) negative = p[i++] == '-';
  long v = 0;
  while (i < 4 && p[i] >= '0' && p[i] <= '9') v = v * 10 + (p[i++] - '0');
  return negative ? -v : v;
}

}  // namespace

std::uint16_t check(const std::uint8_t* data, std::size_t n) { return crc16(CRC16_ANSI, data, n); }

std::string build(const std::uint8_t* data, std::size_t n) {
  char head[16];
  // The modulus keeps the head at six bytes; callers keep n at most 9999, as the header asks.
  std::snprintf(head, sizeof head, "##%04u", static_cast<unsigned>(n % 10000));
  char tail[16];
  std::snprintf(tail, sizeof tail, "%04X\r\n", static_cast<unsigned>(check(data, n)));
  std::string out(head);
  out.append(reinterpret_cast<const char*>(data), n);
  out.append(tail);
  return out;
}

bool is_valid(const std::uint8_t* p, std::size_t n) {
  if (n < 12) return false;
  if (p[0] != '#' || p[1] != '#' || p[n - 2] != '\r' || p[n - 1] != '\n') return false;
  const long length = read_length(p + 2);
  // The length digits must match the real size: "##0005", five data bytes, four check digits and
  // CR LF make 17 bytes.
  if (length < 0 || static_cast<std::size_t>(length) + 12 != n) return false;
  char expected[8];
  std::snprintf(expected, sizeof expected, "%04X", static_cast<unsigned>(check(p + 6, length)));
  // This is a text compare against upper-case digits, so lower-case check digits fail here while
  // Parser accepts them.
  return std::memcmp(expected, p + 6 + length, 4) == 0;
}

namespace {
// "##" and four length digits before the data; four check digits and CR LF after.
constexpr std::size_t HEAD = 6;
constexpr std::size_t FRAMING = 12;
}  // namespace

// Capacity 1026 gives 1024 data bytes and a 1036-byte scanner. A capacity below 2 leaves max_data_
// at 0, so match refuses every envelope.
Parser::Parser(std::uint16_t capacity)
    : max_data_(capacity < 2 ? 0 : capacity - 2u), scanner_(max_data_ + FRAMING, FrameScanner::FIRST_START_ONLY) {}

// Empty data is never taken, as an overlong envelope is not.
FrameMatch Parser::match(const std::uint8_t* p, std::size_t held, FrameEnds ends) const {
  for (std::size_t i = 0; i < HEAD; ++i) {
    if (i >= held) return FrameMatch::need_more();
    const bool fits = i < 2 ? p[i] == '#' : (p[i] >= '0' && p[i] <= '9');
    if (!fits) return FrameMatch::none();
  }
  const std::size_t length = (p[2] - '0') * 1000u + (p[3] - '0') * 100u + (p[4] - '0') * 10u + (p[5] - '0');
  if (length == 0 || length > max_data_) return FrameMatch::none();
  if (held < length + FRAMING) return FrameMatch::need_more();
  if (!ends.wanted(length + FRAMING)) return FrameMatch::none();
  const std::uint8_t* tail = p + HEAD + length;
  unsigned got = 0;
  for (int i = 0; i < 4; ++i) {
    const int v = hex_digit_value(tail[i]);
    if (v < 0) return FrameMatch::none();
    got = got * 16 + static_cast<unsigned>(v);
  }
  // Comparing the parsed value, not the text, is what lets check digits of either case pass.
  if (tail[4] != '\r' || tail[5] != '\n' || check(p + HEAD, length) != got) return FrameMatch::none();
  return FrameMatch::frame(length + FRAMING);
}

void Parser::feed(const std::uint8_t* data, std::size_t n, const Deliver& deliver) {
  scanner_.feed(
      data, n, [this](const std::uint8_t* p, std::size_t held, FrameEnds ends) { return match(p, held, ends); },
      [&deliver](const std::uint8_t* envelope, std::size_t length) {
        // Drops the six head bytes and the six trailing ones: a 17-byte envelope yields its five
        // data bytes.
        return deliver(envelope + HEAD, length - FRAMING);
      });
}

}  // namespace corvane::hj212

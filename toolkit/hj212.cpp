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
  if (length < 0 || static_cast<std::size_t>(length) + 12 != n) return false;
  char expected[8];
  std::snprintf(expected, sizeof expected, "%04X", static_cast<unsigned>(check(p + 6, length)));
  return std::memcmp(expected, p + 6 + length, 4) == 0;
}

Parser::Parser(std::uint16_t capacity) : buffer_(capacity < 2 ? 2 : capacity) {}

void Parser::feed(const std::uint8_t* data, std::size_t n, const Deliver& deliver) {
  const int capacity = static_cast<int>(buffer_.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t byte = data[i];
    const int digit = (byte >= '0' && byte <= '9') ? byte - '0' : -1;
    const int hex = hex_digit_value(byte);
    switch (state_) {
      case 0:
        if (byte == '#') state_ = 1;
        break;
      case 1:
        state_ = byte == '#' ? 2 : 0;
        break;
      case 2:
        if (digit < 0) { state_ = 0; break; }
        expected_ = static_cast<std::uint16_t>(digit);
        count_ = 0;
        state_ = 3;
        break;
      case 3:
      case 4:
      case 5:
        if (digit < 0) { state_ = 0; break; }
        expected_ = static_cast<std::uint16_t>(expected_ * 10 + digit);
        ++state_;
        break;
      case 6:
        // Data stops two bytes short of the end: the check is kept after it.
        buffer_[count_++] = byte;
        if (count_ >= expected_) state_ = 7;
        if (count_ > capacity - 2) state_ = 0;
        break;
      case 7:
        if (hex < 0) { state_ = 0; break; }
        buffer_[count_ + 1] = static_cast<std::uint8_t>(hex);
        state_ = 8;
        break;
      case 8:
        if (hex < 0) { state_ = 0; break; }
        buffer_[count_ + 1] = static_cast<std::uint8_t>(buffer_[count_ + 1] * 16 + hex);
        state_ = 9;
        break;
      case 9:
        if (hex < 0) { state_ = 0; break; }
        buffer_[count_] = static_cast<std::uint8_t>(hex);
        state_ = 10;
        break;
      case 10:
        if (hex < 0) { state_ = 0; break; }
        buffer_[count_] = static_cast<std::uint8_t>(buffer_[count_] * 16 + hex);
        count_ = static_cast<std::uint16_t>(count_ + 2);
        state_ = 11;
        break;
      case 11:
        state_ = byte == '\r' ? 12 : 0;
        break;
      case 12: {
        state_ = 0;
        if (byte != '\n') break;
        const std::size_t data_n = count_ - 2;
        const std::uint16_t got = static_cast<std::uint16_t>(buffer_[data_n] | (buffer_[data_n + 1] << 8));
        if (check(buffer_.data(), data_n) == got) {
          if (!deliver(buffer_.data(), expected_)) return;
        }
        break;
      }
      default:
        state_ = 0;
        break;
    }
  }
}

}  // namespace corvane::hj212

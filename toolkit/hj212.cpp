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
      case State::HASH1:
        if (byte == '#') state_ = State::HASH2;
        break;
      case State::HASH2:
        state_ = byte == '#' ? State::LENGTH1 : State::HASH1;
        break;
      case State::LENGTH1:
        if (digit < 0) { state_ = State::HASH1; break; }
        expected_ = static_cast<std::uint16_t>(digit);
        count_ = 0;
        state_ = State::LENGTH2;
        break;
      case State::LENGTH2:
      case State::LENGTH3:
      case State::LENGTH4:
        if (digit < 0) { state_ = State::HASH1; break; }
        expected_ = static_cast<std::uint16_t>(expected_ * 10 + digit);
        state_ = state_ == State::LENGTH2 ? State::LENGTH3 : state_ == State::LENGTH3 ? State::LENGTH4 : State::DATA;
        break;
      case State::DATA:
        // Data stops two bytes short of the end: the check is kept after it.
        buffer_[count_++] = byte;
        if (count_ >= expected_) state_ = State::CRC1;
        if (count_ > capacity - 2) state_ = State::HASH1;
        break;
      case State::CRC1:
        if (hex < 0) { state_ = State::HASH1; break; }
        buffer_[count_ + 1] = static_cast<std::uint8_t>(hex);
        state_ = State::CRC2;
        break;
      case State::CRC2:
        if (hex < 0) { state_ = State::HASH1; break; }
        buffer_[count_ + 1] = static_cast<std::uint8_t>(buffer_[count_ + 1] * 16 + hex);
        state_ = State::CRC3;
        break;
      case State::CRC3:
        if (hex < 0) { state_ = State::HASH1; break; }
        buffer_[count_] = static_cast<std::uint8_t>(hex);
        state_ = State::CRC4;
        break;
      case State::CRC4:
        if (hex < 0) { state_ = State::HASH1; break; }
        buffer_[count_] = static_cast<std::uint8_t>(buffer_[count_] * 16 + hex);
        count_ = static_cast<std::uint16_t>(count_ + 2);
        state_ = State::CR;
        break;
      case State::CR:
        state_ = byte == '\r' ? State::LF : State::HASH1;
        break;
      case State::LF: {
        state_ = State::HASH1;
        if (byte != '\n') break;
        const std::size_t data_n = count_ - 2;
        const std::uint16_t got = static_cast<std::uint16_t>(buffer_[data_n] | (buffer_[data_n + 1] << 8));
        if (check(buffer_.data(), data_n) == got) {
          if (!deliver(buffer_.data(), expected_)) return;
        }
        break;
      }
    }
  }
}

}  // namespace corvane::hj212

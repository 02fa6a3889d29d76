// The engine's one variable-length number: seven bits a byte, the low group
// first, the top bit set on every byte but the last; at most ten bytes.
// Code operands, line maps and the string and bytes pools all use it. Inline,
// because every access to a pooled string reads one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

constexpr int VARINT_MAX_BYTES = 10;

// Number of bytes the encoding of v needs (1..10).
constexpr int varint_size(std::uint64_t v) {
  int n = 1;
  while (v >= 0x80) {
    v >>= 7;
    ++n;
  }
  return n;
}

// Writes v to dst as far as room allows; returns the bytes the value needs.
inline int varint_encode(std::uint64_t v, std::uint8_t* dst, std::size_t room) {
  std::size_t n = 0;
  for (; v >= 0x80; v >>= 7, ++n)
    if (n < room) dst[n] = static_cast<std::uint8_t>(v | 0x80);
  if (n < room) dst[n] = static_cast<std::uint8_t>(v);
  return static_cast<int>(n + 1);
}

// Reads one varint from at most `avail` bytes. Returns the bytes used, or 0
// when the bytes end or ten bytes pass without a final byte.
inline int varint_decode(const std::uint8_t* src, std::size_t avail, std::uint64_t* out) {
  std::uint64_t v = 0;
  for (int i = 0; i < VARINT_MAX_BYTES && static_cast<std::size_t>(i) < avail; ++i) {
    v |= static_cast<std::uint64_t>(src[i] & 0x7f) << (7 * i);
    if (!(src[i] & 0x80)) {
      *out = v;
      return i + 1;
    }
  }
  return 0;
}

}  // namespace corvane

// Loads and stores of 32-bit words in a fixed byte order.
#pragma once

#include <cstdint>
#include <cstring>

namespace corvane {

// memcpy reads four bytes at any alignment; on little-endian hosts the swap puts p[0] in the top
// byte, so 12 34 56 78 reads as 0x12345678.
inline std::uint32_t load_be32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline void store_be32(std::uint8_t* p, std::uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, 4);
}

// The mirror of load_be32: here only big-endian hosts swap, putting p[0] in the low byte.
inline std::uint32_t load_le32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  return v;
}

inline void store_le32(std::uint8_t* p, std::uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap32(v);
#endif
  std::memcpy(p, &v, 4);
}

// Masking the shift with 31 keeps n == 0 well defined, returning x unchanged.
constexpr std::uint32_t rotl32(std::uint32_t x, int n) { return (x << n) | (x >> ((32 - n) & 31)); }
constexpr std::uint32_t rotr32(std::uint32_t x, int n) { return (x >> n) | (x << ((32 - n) & 31)); }

}  // namespace corvane

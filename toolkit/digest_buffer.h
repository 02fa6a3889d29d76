// The 64-byte block buffering and final padding that MD5, SHA-1 and SHA-256
// share: 0x80, zeros up to 56 mod 64, then the message length in bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvane {

struct DigestBuffer {
  std::uint64_t length = 0;  // bytes taken so far
  std::uint8_t block[64];
  std::size_t used = 0;

  void reset() {
    length = 0;
    used = 0;
  }

  // Feeds bytes; blocks(p, count) compresses whole 64-byte blocks.
  template <typename Blocks>
  void update(const void* data, std::size_t n, Blocks blocks) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    length += n;
    if (used > 0) {
      const std::size_t take = n < 64 - used ? n : 64 - used;
      std::memcpy(block + used, p, take);
      used += take;
      p += take;
      n -= take;
      if (used < 64) return;
      blocks(block, 1);
      used = 0;
    }
    if (n >= 64) {
      blocks(p, n / 64);
      p += n & ~std::size_t{63};
      n &= 63;
    }
    if (n > 0) {
      std::memcpy(block, p, n);
      used = n;
    }
  }

  // Pads and compresses the last block(s); the length is stored little-endian
  // for MD5 and big-endian for the SHA family.
  template <typename Blocks>
  void finish(bool big_endian_length, Blocks blocks) {
    const std::uint64_t bits = length * 8;
    std::uint8_t pad[72] = {0x80};
    const std::size_t pad_len = (used < 56 ? 56 : 120) - used;
    for (int i = 0; i < 8; ++i) {
      pad[pad_len + i] = static_cast<std::uint8_t>(bits >> (big_endian_length ? 56 - 8 * i : 8 * i));
    }
    update(pad, pad_len + 8, blocks);
  }
};

}  // namespace corvane

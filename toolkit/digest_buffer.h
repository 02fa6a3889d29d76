// What MD5, SHA-1 and SHA-256 share: 64-byte block buffering, the final
// padding (0x80, zeros up to 56 mod 64, the message length in bits) and the
// incremental init/update/final interface around a compression function.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "toolkit/byte_order.h"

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
  void finish(bool big_endian, Blocks blocks) {
    const std::uint64_t bits = length * 8;
    std::uint8_t pad[72] = {0x80};
    const std::size_t pad_len = (used < 56 ? 56 : 120) - used;
    for (int i = 0; i < 8; ++i) {
      pad[pad_len + i] = static_cast<std::uint8_t>(bits >> (big_endian ? 56 - 8 * i : 8 * i));
    }
    update(pad, pad_len + 8, blocks);
  }
};

// An incremental digest over Algo, which supplies kDigestSize, kStateWords,
// kBigEndian, kInit (the initial state) and blocks(state, p, count).
template <typename Algo>
class BlockDigest {
 public:
  static constexpr std::size_t kDigestSize = Algo::kDigestSize;
  using Digest = std::array<std::uint8_t, kDigestSize>;

  BlockDigest() { init(); }

  void init() {
    for (std::size_t i = 0; i < Algo::kStateWords; ++i) state_[i] = Algo::kInit[i];
    buffer_.reset();
  }

  void update(const void* data, std::size_t n) {
    buffer_.update(data, n, [this](const std::uint8_t* p, std::size_t count) { Algo::blocks(state_, p, count); });
  }

  // Writes the digest; the object must be init()ed before reuse.
  void final(std::uint8_t out[kDigestSize]) {
    buffer_.finish(Algo::kBigEndian,
                   [this](const std::uint8_t* p, std::size_t count) { Algo::blocks(state_, p, count); });
    for (std::size_t i = 0; i < kDigestSize / 4; ++i) {
      if (Algo::kBigEndian) {
        store_be32(out + 4 * i, state_[i]);
      } else {
        store_le32(out + 4 * i, state_[i]);
      }
    }
  }

  Digest final() {
    Digest d;
    final(d.data());
    return d;
  }

  static Digest digest(const void* data, std::size_t n) {
    BlockDigest h;
    h.update(data, n);
    return h.final();
  }

 private:
  std::uint32_t state_[Algo::kStateWords];
  DigestBuffer buffer_;
};

}  // namespace corvane

// SHA-256 (FIPS 180-4), incremental: Sha256 h; h.update(...); h.final().
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/digest_buffer.h"

namespace corvane {

struct Sha256Algo {
  static constexpr std::size_t kDigestSize = 32;
  static constexpr std::size_t kStateWords = 8;
  static constexpr bool kBigEndian = true;
  static constexpr std::uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Compresses whole 64-byte blocks, with the x86 SHA instructions when the
  // processor has them.
  static void blocks(std::uint32_t state[8], const std::uint8_t* p, std::size_t count);
};

using Sha256 = BlockDigest<Sha256Algo>;

// The two compression functions behind Sha256Algo::blocks, exposed so that
// tests can check both.
namespace sha_detail {
using Sha256Blocks = void (*)(std::uint32_t state[8], const std::uint8_t* p, std::size_t blocks);
void sha256_blocks_portable(std::uint32_t state[8], const std::uint8_t* p, std::size_t blocks);
// Null when the processor lacks the instructions.
Sha256Blocks sha256_blocks_accelerated();
}  // namespace sha_detail

}  // namespace corvane

// SHA-1 (FIPS 180-4), incremental: Sha1 h; h.update(...); h.final().
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/digest_buffer.h"

namespace corvane {

struct Sha1Algo {
  static constexpr std::size_t kDigestSize = 20;
  static constexpr std::size_t kStateWords = 5;
  static constexpr bool kBigEndian = true;
  static constexpr std::uint32_t kInit[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
  // Compresses whole 64-byte blocks, with the x86 SHA instructions when the
  // processor has them.
  static void blocks(std::uint32_t state[5], const std::uint8_t* p, std::size_t count);
};

using Sha1 = BlockDigest<Sha1Algo>;

// The two compression functions behind Sha1Algo::blocks, exposed so that
// tests can check both.
namespace sha_detail {
using Sha1Blocks = void (*)(std::uint32_t state[5], const std::uint8_t* p, std::size_t blocks);
void sha1_blocks_portable(std::uint32_t state[5], const std::uint8_t* p, std::size_t blocks);
// Null when the processor lacks the instructions.
Sha1Blocks sha1_blocks_accelerated();
}  // namespace sha_detail

}  // namespace corvane

// MD5 message digest (RFC 1321), incremental: Md5 m; m.update(...); m.final().
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolkit/digest_buffer.h"

namespace corvane {

struct Md5Algo {
  static constexpr std::size_t kDigestSize = 16;
  static constexpr std::size_t kStateWords = 4;
  static constexpr bool kBigEndian = false;
  static constexpr std::uint32_t kInit[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  // Compresses whole 64-byte blocks into the state.
  static void blocks(std::uint32_t state[4], const std::uint8_t* p, std::size_t count);
};

using Md5 = BlockDigest<Md5Algo>;

}  // namespace corvane

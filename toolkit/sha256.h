// SHA-256 (FIPS 180-4), incremental.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "toolkit/digest_buffer.h"

namespace corvane {

class Sha256 {
 public:
  static constexpr std::size_t kDigestSize = 32;
  using Digest = std::array<std::uint8_t, kDigestSize>;

  Sha256() { init(); }
  void init();
  void update(const void* data, std::size_t n);
  // Writes the digest; the object must be init()ed before reuse.
  void final(std::uint8_t out[kDigestSize]);
  Digest final();
  static Digest digest(const void* data, std::size_t n);

 private:
  std::uint32_t state_[8];
  DigestBuffer buffer_;
};

// As for SHA-1: a portable and an x86 SHA-instruction compression function.
namespace sha_detail {
using Sha256Blocks = void (*)(std::uint32_t state[8], const std::uint8_t* p, std::size_t blocks);
void sha256_blocks_portable(std::uint32_t state[8], const std::uint8_t* p, std::size_t blocks);
// Null when the processor lacks the instructions.
Sha256Blocks sha256_blocks_accelerated();
}  // namespace sha_detail

}  // namespace corvane

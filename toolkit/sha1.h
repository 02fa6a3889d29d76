// SHA-1 (FIPS 180-4), incremental.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "toolkit/digest_buffer.h"

namespace corvane {

class Sha1 {
 public:
  static constexpr std::size_t kDigestSize = 20;
  using Digest = std::array<std::uint8_t, kDigestSize>;

  Sha1() { init(); }
  void init();
  void update(const void* data, std::size_t n);
  // Writes the digest; the object must be init()ed before reuse.
  void final(std::uint8_t out[kDigestSize]);
  Digest final();
  static Digest digest(const void* data, std::size_t n);

 private:
  std::uint32_t state_[5];
  DigestBuffer buffer_;
};

// The compression functions behind the class: the portable one runs
// everywhere, the one using the x86 SHA instructions is chosen when the
// processor has them. Exposed so that tests can check both.
namespace sha_detail {
using Sha1Blocks = void (*)(std::uint32_t state[5], const std::uint8_t* p, std::size_t blocks);
void sha1_blocks_portable(std::uint32_t state[5], const std::uint8_t* p, std::size_t blocks);
// Null when the processor lacks the instructions.
Sha1Blocks sha1_blocks_accelerated();
}  // namespace sha_detail

}  // namespace corvane

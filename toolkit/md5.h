// MD5 message digest (RFC 1321), incremental.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "toolkit/digest_buffer.h"

namespace corvane {

class Md5 {
 public:
  static constexpr std::size_t kDigestSize = 16;
  using Digest = std::array<std::uint8_t, kDigestSize>;

  Md5() { init(); }
  void init();
  void update(const void* data, std::size_t n);
  // Writes the 16-byte digest; the object must be init()ed before reuse.
  void final(std::uint8_t out[kDigestSize]);
  Digest final();

  static Digest digest(const void* data, std::size_t n);

 private:
  std::uint32_t state_[4];
  DigestBuffer buffer_;
};

}  // namespace corvane

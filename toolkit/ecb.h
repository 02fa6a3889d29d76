// Electronic-codebook processing with the box's zero-completion rule: the
// output is the input length rounded up to whole blocks, a final partial
// block is completed with zero bytes, and nothing is ever removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace corvane {

constexpr std::size_t ecb_length(std::size_t n, std::size_t block) { return (n + block - 1) / block * block; }

// Applies block_fn(in, out, blocks) to the whole blocks and then to the
// zero-completed tail. out must hold ecb_length(n, Block) bytes; in == out is allowed.
template <std::size_t Block, typename BlockFn>
void ecb_apply(const std::uint8_t* in, std::size_t n, std::uint8_t* out, BlockFn block_fn) {
  const std::size_t whole = n / Block;
  if (whole > 0) block_fn(in, out, whole);
  const std::size_t rest = n % Block;
  if (rest > 0) {
    std::uint8_t last[Block] = {};
    std::memcpy(last, in + whole * Block, rest);
    block_fn(last, out + whole * Block, 1);
  }
}

}  // namespace corvane

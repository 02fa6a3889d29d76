/*
 * Compresses 64-byte blocks into a SHA-256 state, using a portable loop or, on x86 processors
 * reporting SHA and SSE4.1, the SHA instructions. Sha256Algo::blocks chooses once, on its first
 * call, and keeps the choice in a function-local static. Both read each block's sixteen big-endian
 * words, extend them to 64 and run 64 rounds against the constant table. They add the result back
 * into the eight state words, so the state carries across calls and blocks must be whole.
 */
#include "toolkit/sha256.h"

#include "toolkit/byte_order.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "toolkit/cpu_features.h"
#define CORVANE_SHA_X86 1
#endif

namespace corvane {

namespace {

// Holds one constant per round, added to the message word in round t; alignas(16) lets the
// accelerated path load four of them with an aligned load.
alignas(16) constexpr std::uint32_t kK[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

}  // namespace

namespace sha_detail {

void sha256_blocks_portable(std::uint32_t state[8], const std::uint8_t* p, std::size_t blocks) {
  while (blocks-- > 0) {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = load_be32(p + 4 * t);
    for (int t = 16; t < 64; ++t) {
      // s0 and s1 mix earlier words by rotations and a shift, and each new word also adds words
      // t-16 and t-7.
      const std::uint32_t s0 = rotr32(w[t - 15], 7) ^ rotr32(w[t - 15], 18) ^ (w[t - 15] >> 3);
      const std::uint32_t s1 = rotr32(w[t - 2], 17) ^ rotr32(w[t - 2], 19) ^ (w[t - 2] >> 10);
      w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int t = 0; t < 64; ++t) {
      const std::uint32_t s1 = rotr32(e, 6) ^ rotr32(e, 11) ^ rotr32(e, 25);
      // In this choice function, each bit of e picks the bit of f (when 1) or of g (when 0).
      const std::uint32_t ch = g ^ (e & (f ^ g));
      const std::uint32_t t1 = h + s1 + ch + kK[t] + w[t];
      const std::uint32_t s0 = rotr32(a, 2) ^ rotr32(a, 13) ^ rotr32(a, 22);
      const std::uint32_t maj = (a & b) | (c & (a | b));
      const std::uint32_t t2 = s0 + maj;
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      // Only a and e take new values; the other six words shift down one place.
      a = t1 + t2;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
    p += 64;
  }
}

#ifdef CORVANE_SHA_X86

// The state lives as ABEF and CDGH, the layout sha256rnds2 works on; each
// group of four rounds is two sha256rnds2 steps.
__attribute__((target("sha,sse4.1"))) static void sha256_blocks_shani(std::uint32_t state[8], const std::uint8_t* p,
                                                                      std::size_t blocks) {
  // Swaps the bytes within each 32-bit word, so the big-endian message words become native
  // integers in their own lanes.
  const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // The lane comments here and below read from the highest 32-bit lane to the lowest.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);  // CDAB
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);  // EFGH
  __m128i s0 = _mm_alignr_epi8(tmp, s1, 8);     // ABEF
  s1 = _mm_blend_epi16(s1, tmp, 0xF0);          // CDGH
  while (blocks-- > 0) {
    const __m128i s0_save = s0;
    const __m128i s1_save = s1;
    __m128i w[4];
    __m128i msg;
    for (int j = 0; j < 4; ++j) {
      w[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j)), mask);
    }
    // Group j covers rounds 4j..4j+3; w[j % 4] holds its message words.
#define SHA256_NEXT_W(j)                                                                       \
  w[(j) % 4] = _mm_sha256msg2_epu32(                                                           \
      _mm_add_epi32(_mm_sha256msg1_epu32(w[(j) % 4], w[((j) + 1) % 4]),                        \
                    _mm_alignr_epi8(w[((j) + 3) % 4], w[((j) + 2) % 4], 4)),                   \
      w[((j) + 3) % 4])
// sha256rnds2 runs two rounds using the two low words of msg, and shuffle 0x0E brings the high two
// down for the second pair; s0 and s1 swap roles between the two calls.
#define SHA256_GROUP(j)                                                                            \
  msg = _mm_add_epi32(w[(j) % 4], _mm_load_si128(reinterpret_cast<const __m128i*>(kK + 4 * (j)))); \
  s1 = _mm_sha256rnds2_epu32(s1, s0, msg);                                                         \
  s0 = _mm_sha256rnds2_epu32(s0, s1, _mm_shuffle_epi32(msg, 0x0E))

    // Groups 0 to 3 use the sixteen loaded words as they are; from group 4 on, each group first
    // overwrites its register with the next four schedule words.
    SHA256_GROUP(0);
    SHA256_GROUP(1);
    SHA256_GROUP(2);
    SHA256_GROUP(3);
    SHA256_NEXT_W(4); SHA256_GROUP(4);
    SHA256_NEXT_W(5); SHA256_GROUP(5);
    SHA256_NEXT_W(6); SHA256_GROUP(6);
    SHA256_NEXT_W(7); SHA256_GROUP(7);
    SHA256_NEXT_W(8); SHA256_GROUP(8);
    SHA256_NEXT_W(9); SHA256_GROUP(9);
    SHA256_NEXT_W(10); SHA256_GROUP(10);
    SHA256_NEXT_W(11); SHA256_GROUP(11);
    SHA256_NEXT_W(12); SHA256_GROUP(12);
    SHA256_NEXT_W(13); SHA256_GROUP(13);
    SHA256_NEXT_W(14); SHA256_GROUP(14);
    SHA256_NEXT_W(15); SHA256_GROUP(15);
#undef SHA256_NEXT_W
#undef SHA256_GROUP

    // Adds the block's input state back in, as the portable loop does word by word.
    s0 = _mm_add_epi32(s0, s0_save);
    s1 = _mm_add_epi32(s1, s1_save);
    p += 64;
  }
  // Undoes the ABEF/CDGH split, giving plain ABCD and EFGH in memory order.
  tmp = _mm_shuffle_epi32(s0, 0x1B);       // FEBA
  s1 = _mm_shuffle_epi32(s1, 0xB1);        // DCHG
  s0 = _mm_blend_epi16(tmp, s1, 0xF0);     // DCBA
  s1 = _mm_alignr_epi8(s1, tmp, 8);        // HGFE
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), s1);
}

Sha256Blocks sha256_blocks_accelerated() {
  static const bool have = cpu::features().sha && cpu::features().sse41;
  // The processor check runs once, and later calls reuse the cached flag.
  return have ? &sha256_blocks_shani : nullptr;
}

#else

Sha256Blocks sha256_blocks_accelerated() { return nullptr; }

#endif

}  // namespace sha_detail

void Sha256Algo::blocks(std::uint32_t state[8], const std::uint8_t* p, std::size_t count) {
  static const sha_detail::Sha256Blocks chosen = sha_detail::sha256_blocks_accelerated() ? sha_detail::sha256_blocks_accelerated()
                                                                                 : &sha_detail::sha256_blocks_portable;
  chosen(state, p, count);
}

}  // namespace corvane

/*
 * Compresses 64-byte blocks into a SHA-1 state, using a portable loop or, on x86 processors
 * reporting SHA and SSE4.1, the SHA instructions. Sha1Algo::blocks picks one on its first call and
 * keeps it in a function-local static, so every later call goes to the same function. Both update
 * the five state words in place and need whole blocks.
 */
#include "toolkit/sha1.h"

#include "toolkit/byte_order.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "toolkit/cpu_features.h"
#define CORVANE_SHA_X86 1
#endif

namespace corvane {

namespace sha_detail {

void sha1_blocks_portable(std::uint32_t state[5], const std::uint8_t* p, std::size_t blocks) {
  while (blocks-- > 0) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) w[t] = load_be32(p + 4 * t);
    // For the message schedule, words 16 to 79 each XOR four earlier words and rotate left by one.
    for (int t = 16; t < 80; ++t) w[t] = rotl32(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int t = 0; t < 80; ++t) {
      std::uint32_t f, k;
      if (t < 20) {
        // This choice function gives the same bits as (b & c) | (~b & d) with one fewer operation.
        f = d ^ (b & (c ^ d));
        k = 0x5a827999;
      } else if (t < 40) {
        f = b ^ c ^ d;
        k = 0x6ed9eba1;
      } else if (t < 60) {
        // This is the majority of b, c and d, written with one fewer operation than the three-AND
        // form.
        f = (b & c) | (d & (b | c));
        k = 0x8f1bbcdc;
      } else {
        f = b ^ c ^ d;
        k = 0xca62c1d6;
      }
      const std::uint32_t tmp = rotl32(a, 5) + f + e + k + w[t];
      e = d;
      d = c;
      c = rotl32(b, 30);
      b = a;
      a = tmp;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    p += 64;
  }
}

#ifdef CORVANE_SHA_X86

// Four rounds per sha1rnds4; the message words are kept four to a register
// and extended with sha1msg1/sha1msg2 as the rounds go.
__attribute__((target("sha,sse4.1"))) static void sha1_blocks_shani(std::uint32_t state[5], const std::uint8_t* p,
                                                                    std::size_t blocks) {
  // Reverses all 16 bytes of a lane, so four big-endian words land with word 0 in the highest
  // lane, the order the SHA instructions read.
  const __m128i mask = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  // Shuffle 0x1B reverses the four words, putting state[0] (a) in the highest lane.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  while (blocks-- > 0) {
    const __m128i abcd_save = abcd;
    const __m128i e_save = e0;
    __m128i w[4];
    __m128i e, prev;
    for (int j = 0; j < 4; ++j) {
      w[j] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j)), mask);
    }
    // Group j covers rounds 4j..4j+3; w[j % 4] holds its message words.
#define SHA1_NEXT_W(j) \
  w[(j) % 4] = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w[(j) % 4], w[((j) + 1) % 4]), w[((j) + 2) % 4]), w[((j) + 3) % 4])
#define SHA1_GROUP(j, f)                      \
  e = _mm_sha1nexte_epu32(prev, w[(j) % 4]); \
  prev = abcd;                                \
  abcd = _mm_sha1rnds4_epu32(abcd, e, f)

    // The first group adds e to its words directly; later groups get e from sha1nexte, which
    // rotates the a saved four rounds earlier by 30 and adds it.
    e = _mm_add_epi32(e0, w[0]);
    prev = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, e, 0);
    SHA1_GROUP(1, 0);
    SHA1_GROUP(2, 0);
    SHA1_GROUP(3, 0);
    SHA1_NEXT_W(4); SHA1_GROUP(4, 0);
    // The last argument picks the round function and constant, stepping up every five groups, that
    // is every 20 rounds.
    SHA1_NEXT_W(5); SHA1_GROUP(5, 1);
    SHA1_NEXT_W(6); SHA1_GROUP(6, 1);
    SHA1_NEXT_W(7); SHA1_GROUP(7, 1);
    SHA1_NEXT_W(8); SHA1_GROUP(8, 1);
    SHA1_NEXT_W(9); SHA1_GROUP(9, 1);
    SHA1_NEXT_W(10); SHA1_GROUP(10, 2);
    SHA1_NEXT_W(11); SHA1_GROUP(11, 2);
    SHA1_NEXT_W(12); SHA1_GROUP(12, 2);
    SHA1_NEXT_W(13); SHA1_GROUP(13, 2);
    SHA1_NEXT_W(14); SHA1_GROUP(14, 2);
    SHA1_NEXT_W(15); SHA1_GROUP(15, 3);
    SHA1_NEXT_W(16); SHA1_GROUP(16, 3);
    SHA1_NEXT_W(17); SHA1_GROUP(17, 3);
    SHA1_NEXT_W(18); SHA1_GROUP(18, 3);
    SHA1_NEXT_W(19); SHA1_GROUP(19, 3);
#undef SHA1_NEXT_W
#undef SHA1_GROUP

    // After round 80, e equals the a from four rounds back rotated by 30; sha1nexte forms that and
    // adds the saved e in one step.
    e0 = _mm_sha1nexte_epu32(prev, e_save);
    abcd = _mm_add_epi32(abcd, abcd_save);
    p += 64;
  }
  abcd = _mm_shuffle_epi32(abcd, 0x1B);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), abcd);
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

Sha1Blocks sha1_blocks_accelerated() {
  static const bool have = cpu::features().sha && cpu::features().sse41;
  return have ? &sha1_blocks_shani : nullptr;
}

#else

Sha1Blocks sha1_blocks_accelerated() { return nullptr; }

#endif

}  // namespace sha_detail

void Sha1Algo::blocks(std::uint32_t state[5], const std::uint8_t* p, std::size_t count) {
  static const sha_detail::Sha1Blocks chosen = sha_detail::sha1_blocks_accelerated() ? sha_detail::sha1_blocks_accelerated()
                                                                                 : &sha_detail::sha1_blocks_portable;
  chosen(state, p, count);
}

}  // namespace corvane

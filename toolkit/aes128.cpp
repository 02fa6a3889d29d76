/*
 * Implements AES-128 with a compile-time S-box and combined round tables, a key schedule that
 * fills both the forward round keys and those of the equivalent inverse cipher, as words and as
 * big-endian bytes, and two block engines: a portable table-driven one and one on the x86 AES
 * instructions. The block functions pick an engine on their first call and keep it. The ECB
 * helpers expand the key, size the output to whole blocks and pass block runs to that engine.
 * aes128_key_schedule must fill a schedule before any block function reads it.
 */
#include "toolkit/aes128.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "toolkit/cpu_features.h"
// Marks that the x86 path is compiled in; whether it is used is still decided at run time by the
// processor check.
#define CORVANE_AES_X86 1
#endif

#include "toolkit/byte_order.h"
#include "toolkit/ecb.h"

namespace corvane {

namespace {

// ---- field arithmetic and tables, all built at compile time ----------------

constexpr std::uint8_t xtime(std::uint8_t a) {
  // Multiplies by x in GF(2^8): shift left and, when the top bit falls out, reduce by XOR with
  // 0x1B; for example 0x80 becomes 0x1B.
  return static_cast<std::uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1B : 0));
}

// Shift-and-add product: each set bit of b adds the current a by XOR while a is doubled with
// xtime, so at most eight steps; gmul(0x63, 3) is 0xC6 ^ 0x63 = 0xA5.
constexpr std::uint8_t gmul(std::uint8_t a, std::uint8_t b) {
  std::uint8_t r = 0;
  while (b != 0) {
    if (b & 1) r ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return r;
}

// Rotates a byte left; used here only with n from 1 to 4.
constexpr std::uint8_t rotl8(std::uint8_t x, int n) { return static_cast<std::uint8_t>((x << n) | (x >> (8 - n))); }

using ByteTable = std::array<std::uint8_t, 256>;
using WordTables = std::array<std::array<std::uint32_t, 256>, 4>;

// S(x): multiplicative inverse in GF(2^8) followed by the affine map. The
// inverses come from walking the powers of the generator 3 and of its inverse
// side by side (p * q == 1 at every step): 255 steps instead of a search,
// which every compiler's constexpr step limit allows.
constexpr ByteTable make_sbox() {
  ByteTable s{};
  // p walks the powers of 3 from 1 and is back at 1 only after all 255 nonzero values, so each
  // nonzero entry is written exactly once.
  std::uint8_t p = 1, q = 1;
  do {
    p = static_cast<std::uint8_t>(p ^ xtime(p));  // p * 3
    q = static_cast<std::uint8_t>(q ^ (q << 1));  // q / 3
    q = static_cast<std::uint8_t>(q ^ (q << 2));
    q = static_cast<std::uint8_t>(q ^ (q << 4));
    if (q & 0x80) q ^= 0x09;
    s[p] = static_cast<std::uint8_t>(q ^ rotl8(q, 1) ^ rotl8(q, 2) ^ rotl8(q, 3) ^ rotl8(q, 4) ^ 0x63);
  } while (p != 1);
  // Zero is never reached by the walk and has no inverse; its entry is the affine map of 0.
  s[0] = 0x63;
  return s;
}

constexpr ByteTable kSbox = make_sbox();

constexpr ByteTable make_inv_sbox() {
  ByteTable inv{};
  // Inverting by index works because kSbox is a permutation of all 256 bytes.
  for (int x = 0; x < 256; ++x) inv[kSbox[x]] = static_cast<std::uint8_t>(x);
  return inv;
}

constexpr ByteTable kInvSbox = make_inv_sbox();

// SubBytes and MixColumns of one byte position merged into a word, one table
// per row position (the later ones are rotations of the first).
constexpr WordTables make_word_tables(const ByteTable& box, std::uint8_t c0, std::uint8_t c1, std::uint8_t c2,
                                      std::uint8_t c3) {
  WordTables t{};
  for (int x = 0; x < 256; ++x) {
    const std::uint8_t s = box[x];
    const std::uint32_t w = (static_cast<std::uint32_t>(gmul(s, c0)) << 24) |
                            (static_cast<std::uint32_t>(gmul(s, c1)) << 16) |
                            (static_cast<std::uint32_t>(gmul(s, c2)) << 8) | gmul(s, c3);
    // For x = 0, s = 0x63 and the word is C6 63 63 A5 with coefficients 2, 1, 1, 3.
    t[0][x] = w;
    // Rotating the word gives the entry for the next row position, so one pass of gmul fills all
    // four tables.
    t[1][x] = rotr32(w, 8);
    t[2][x] = rotr32(w, 16);
    t[3][x] = rotr32(w, 24);
  }
  return t;
}

// kTe folds the S-box with the MixColumns coefficients, kTd the inverse S-box with the
// InvMixColumns ones.
constexpr WordTables kTe = make_word_tables(kSbox, 2, 1, 1, 3);
constexpr WordTables kTd = make_word_tables(kInvSbox, 14, 9, 13, 11);

inline std::uint32_t sub_word(std::uint32_t w) {
  return (static_cast<std::uint32_t>(kSbox[w >> 24]) << 24) | (static_cast<std::uint32_t>(kSbox[(w >> 16) & 0xFF]) << 16) |
         (static_cast<std::uint32_t>(kSbox[(w >> 8) & 0xFF]) << 8) | kSbox[w & 0xFF];
}

// Byte i counted from the most significant, so b(w, 0) is the first byte of a big-endian word.
inline std::uint8_t b(std::uint32_t w, int i) { return static_cast<std::uint8_t>(w >> (24 - 8 * i)); }

}  // namespace

void aes128_key_schedule(const std::uint8_t key[AES128_KEY_SIZE], Aes128Schedule* ks) {
  static constexpr std::uint8_t kRcon[10] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80, 0x1B, 0x36};
  // 44 words: 11 round keys of four words each.
  std::uint32_t* w = ks->enc;
  for (int i = 0; i < 4; ++i) w[i] = load_be32(key + 4 * i);
  for (int i = 4; i < 44; ++i) {
    std::uint32_t t = w[i - 1];
    // Every fourth word is rotated by one byte, passed through the S-box and gets the round
    // constant in its top byte: i = 4 takes 0x01, i = 40 takes 0x36.
    if (i % 4 == 0) t = sub_word(rotl32(t, 8)) ^ (static_cast<std::uint32_t>(kRcon[i / 4 - 1]) << 24);
    w[i] = w[i - 4] ^ t;
  }
  // Equivalent inverse cipher: round keys in reverse round order, the inner
  // ones passed through InvMixColumns (Td of S(x) is InvMixColumns of x).
  for (int r = 0; r <= 10; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Decryption round r uses encryption round 10 - r, so dec[0..3] is enc[40..43] and
      // dec[40..43] is enc[0..3].
      const std::uint32_t k = w[4 * (10 - r) + c];
      // Passing each byte through kSbox first cancels the inverse S-box inside kTd, leaving only
      // InvMixColumns of the key word.
      ks->dec[4 * r + c] = (r == 0 || r == 10) ? k
                                               : kTd[0][kSbox[b(k, 0)]] ^ kTd[1][kSbox[b(k, 1)]] ^
                                                     kTd[2][kSbox[b(k, 2)]] ^ kTd[3][kSbox[b(k, 3)]];
    }
  }
  for (int i = 0; i < 44; ++i) {
    // Big-endian stores put the key's first byte first, so enc_bytes[0..15] repeats the key in the
    // order the AES instructions load it.
    store_be32(ks->enc_bytes + 4 * i, ks->enc[i]);
    store_be32(ks->dec_bytes + 4 * i, ks->dec[i]);
  }
}

namespace aes_detail {

void encrypt_portable(const Aes128Schedule& ks, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  // Each block is read fully into s0..s3 before its output is stored, which is why in == out
  // works.
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    const std::uint32_t* rk = ks.enc;
    // Initial AddRoundKey with round key 0.
    std::uint32_t s0 = load_be32(in) ^ rk[0], s1 = load_be32(in + 4) ^ rk[1];
    std::uint32_t s2 = load_be32(in + 8) ^ rk[2], s3 = load_be32(in + 12) ^ rk[3];
    // Rounds 1 to 9 are full rounds: four table lookups per column do SubBytes, ShiftRows and
    // MixColumns, then the round key is XORed in.
    for (int r = 1; r < 10; ++r) {
      rk += 4;
      // Row k of column c comes from column c + k (ShiftRows).
      const std::uint32_t t0 = kTe[0][b(s0, 0)] ^ kTe[1][b(s1, 1)] ^ kTe[2][b(s2, 2)] ^ kTe[3][b(s3, 3)] ^ rk[0];
      const std::uint32_t t1 = kTe[0][b(s1, 0)] ^ kTe[1][b(s2, 1)] ^ kTe[2][b(s3, 2)] ^ kTe[3][b(s0, 3)] ^ rk[1];
      const std::uint32_t t2 = kTe[0][b(s2, 0)] ^ kTe[1][b(s3, 1)] ^ kTe[2][b(s0, 2)] ^ kTe[3][b(s1, 3)] ^ rk[2];
      const std::uint32_t t3 = kTe[0][b(s3, 0)] ^ kTe[1][b(s0, 1)] ^ kTe[2][b(s1, 2)] ^ kTe[3][b(s2, 3)] ^ rk[3];
      s0 = t0;
      s1 = t1;
      s2 = t2;
      s3 = t3;
    }
    // The last round skips MixColumns, so plain S-box bytes are assembled with the ShiftRows
    // offsets and XORed with round key 10.
    rk += 4;
    const std::uint32_t s[4] = {s0, s1, s2, s3};
    for (int c = 0; c < 4; ++c) {
      const std::uint32_t v = (static_cast<std::uint32_t>(kSbox[b(s[c], 0)]) << 24) |
                              (static_cast<std::uint32_t>(kSbox[b(s[(c + 1) % 4], 1)]) << 16) |
                              (static_cast<std::uint32_t>(kSbox[b(s[(c + 2) % 4], 2)]) << 8) |
                              kSbox[b(s[(c + 3) % 4], 3)];
      store_be32(out + 4 * c, v ^ rk[c]);
    }
  }
}

void decrypt_portable(const Aes128Schedule& ks, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    const std::uint32_t* rk = ks.dec;
    // Runs the same steps as encryption, with the reversed schedule, kTd and the inverse row
    // shifts.
    std::uint32_t s0 = load_be32(in) ^ rk[0], s1 = load_be32(in + 4) ^ rk[1];
    std::uint32_t s2 = load_be32(in + 8) ^ rk[2], s3 = load_be32(in + 12) ^ rk[3];
    for (int r = 1; r < 10; ++r) {
      rk += 4;
      // InvShiftRows: row k of column c comes from column c - k.
      const std::uint32_t t0 = kTd[0][b(s0, 0)] ^ kTd[1][b(s3, 1)] ^ kTd[2][b(s2, 2)] ^ kTd[3][b(s1, 3)] ^ rk[0];
      const std::uint32_t t1 = kTd[0][b(s1, 0)] ^ kTd[1][b(s0, 1)] ^ kTd[2][b(s3, 2)] ^ kTd[3][b(s2, 3)] ^ rk[1];
      const std::uint32_t t2 = kTd[0][b(s2, 0)] ^ kTd[1][b(s1, 1)] ^ kTd[2][b(s0, 2)] ^ kTd[3][b(s3, 3)] ^ rk[2];
      const std::uint32_t t3 = kTd[0][b(s3, 0)] ^ kTd[1][b(s2, 1)] ^ kTd[2][b(s1, 2)] ^ kTd[3][b(s0, 3)] ^ rk[3];
      s0 = t0;
      s1 = t1;
      s2 = t2;
      s3 = t3;
    }
    rk += 4;
    const std::uint32_t s[4] = {s0, s1, s2, s3};
    for (int c = 0; c < 4; ++c) {
      // Offsets c + 3, c + 2, c + 1 modulo 4 are the columns c - 1, c - 2, c - 3 of the inverse
      // shift.
      const std::uint32_t v = (static_cast<std::uint32_t>(kInvSbox[b(s[c], 0)]) << 24) |
                              (static_cast<std::uint32_t>(kInvSbox[b(s[(c + 3) % 4], 1)]) << 16) |
                              (static_cast<std::uint32_t>(kInvSbox[b(s[(c + 2) % 4], 2)]) << 8) |
                              kInvSbox[b(s[(c + 1) % 4], 3)];
      store_be32(out + 4 * c, v ^ rk[c]);
    }
  }
}

#ifdef CORVANE_AES_X86

// One round instruction per round; eight blocks go side by side because each
// instruction's result is needed by the next round of the same block.
template <bool Decrypt>
__attribute__((target("aes,sse2"))) inline __m128i aes_round(__m128i x, __m128i k) {
  if constexpr (Decrypt) return _mm_aesdec_si128(x, k);
  return _mm_aesenc_si128(x, k);
}

template <bool Decrypt>
__attribute__((target("aes,sse2"))) inline __m128i aes_last(__m128i x, __m128i k) {
  if constexpr (Decrypt) return _mm_aesdeclast_si128(x, k);
  return _mm_aesenclast_si128(x, k);
}

template <bool Decrypt>
__attribute__((target("aes,sse2"))) static void blocks_aesni(const std::uint8_t* key_bytes, const std::uint8_t* in,
                                                      std::uint8_t* out, std::size_t blocks) {
  __m128i rk[11];
  // All 11 round keys are loaded once per call; the aligned load relies on the 16-byte alignment
  // of the schedule's byte arrays.
  for (int r = 0; r < 11; ++r) rk[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(key_bytes + 16 * r));
  // Eight blocks at a time and then the rest one by one; 19 blocks run as two groups of eight and
  // three single blocks.
  for (; blocks >= 8; blocks -= 8, in += 128, out += 128) {
    __m128i x[8];
    for (int j = 0; j < 8; ++j) {
      // Data uses unaligned loads and stores, so in and out may have any alignment.
      x[j] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * j)), rk[0]);
    }
    for (int r = 1; r < 10; ++r) {
#pragma GCC unroll 8
      for (int j = 0; j < 8; ++j) x[j] = aes_round<Decrypt>(x[j], rk[r]);
    }
    // The last round is applied as each block is stored; all eight were loaded before the first
    // store, so in == out still holds.
    for (int j = 0; j < 8; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * j), aes_last<Decrypt>(x[j], rk[10]));
  }
  for (; blocks > 0; --blocks, in += 16, out += 16) {
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)), rk[0]);
    for (int r = 1; r < 10; ++r) x = aes_round<Decrypt>(x, rk[r]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), aes_last<Decrypt>(x, rk[10]));
  }
}

static void encrypt_aesni(const Aes128Schedule& ks, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  blocks_aesni<false>(ks.enc_bytes, in, out, blocks);
}

// aesdec expects the round keys of the equivalent inverse cipher, which is
// exactly the decryption schedule.
static void decrypt_aesni(const Aes128Schedule& ks, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  blocks_aesni<true>(ks.dec_bytes, in, out, blocks);
}

static bool have_aesni() {
  // Evaluated once, on the first call; later calls reuse the result.
  static const bool have = cpu::features().aes && cpu::features().sse2;
  return have;
}

AesBlocks encrypt_accelerated() { return have_aesni() ? &encrypt_aesni : nullptr; }
AesBlocks decrypt_accelerated() { return have_aesni() ? &decrypt_aesni : nullptr; }

#else

AesBlocks encrypt_accelerated() { return nullptr; }
AesBlocks decrypt_accelerated() { return nullptr; }

#endif

}  // namespace aes_detail

void aes128_encrypt_blocks(const Aes128Schedule& ks, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  // Chosen once on first use, a thread-safe static initialization, so later calls pay no processor
  // check.
  static const aes_detail::AesBlocks f =
      aes_detail::encrypt_accelerated() ? aes_detail::encrypt_accelerated() : &aes_detail::encrypt_portable;
  f(ks, in, out, blocks);
}

void aes128_decrypt_blocks(const Aes128Schedule& ks, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks) {
  static const aes_detail::AesBlocks f =
      aes_detail::decrypt_accelerated() ? aes_detail::decrypt_accelerated() : &aes_detail::decrypt_portable;
  f(ks, in, out, blocks);
}

std::vector<std::uint8_t> aes128_ecb_encrypt(const std::uint8_t key[AES128_KEY_SIZE], const std::uint8_t* in,
                                             std::size_t n) {
  Aes128Schedule ks;
  aes128_key_schedule(key, &ks);
  // n rounded up to whole 16-byte blocks.
  std::vector<std::uint8_t> out(ecb_length(n, AES_BLOCK_SIZE));
  // The lambda captures the local schedule by reference; ecb_apply runs it before this function
  // returns.
  ecb_apply<AES_BLOCK_SIZE>(in, n, out.data(), [&ks](const std::uint8_t* i, std::uint8_t* o, std::size_t blocks) {
    aes128_encrypt_blocks(ks, i, o, blocks);
  });
  return out;
}

std::vector<std::uint8_t> aes128_ecb_decrypt(const std::uint8_t key[AES128_KEY_SIZE], const std::uint8_t* in,
                                             std::size_t n) {
  Aes128Schedule ks;
  aes128_key_schedule(key, &ks);
  // Same sizing as encryption; the schedule supplies the reversed round keys for the inverse
  // cipher.
  std::vector<std::uint8_t> out(ecb_length(n, AES_BLOCK_SIZE));
  ecb_apply<AES_BLOCK_SIZE>(in, n, out.data(), [&ks](const std::uint8_t* i, std::uint8_t* o, std::size_t blocks) {
    aes128_decrypt_blocks(ks, i, o, blocks);
  });
  return out;
}

}  // namespace corvane

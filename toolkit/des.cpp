/*
 * Encrypts and decrypts with single DES. des_key_schedule turns the 8-byte key into sixteen round
 * subkeys, each held as eight 6-bit groups. des_crypt_blocks runs each 8-byte block through the
 * initial permutation, sixteen Feistel rounds and the final permutation, reading the subkeys
 * forwards or backwards. The permutations and the combined S-box-and-P step are precomputed at
 * compile time, so a round costs eight table reads. The ECB functions build a fresh schedule per
 * call and rely on ecb_apply for partial blocks.
 */
#include "toolkit/des.h"

#include <array>

#include "toolkit/byte_order.h"
#include "toolkit/ecb.h"

namespace corvane {

namespace {

// Tables as in the standard: entries are 1-based bit numbers, bit 1 being the
// most significant bit of the input.
constexpr std::uint8_t kIp[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7,
};

constexpr std::uint8_t kP[32] = {
    16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
    2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25,
};

// None of these 56 bit numbers is a multiple of 8, so the last bit of each key byte is never read.
constexpr std::uint8_t kPc1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43, 35, 27,
    19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4,
};

// Keeps 48 of the 56 rotated C and D bits as the round subkey.
constexpr std::uint8_t kPc2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32,
};

// Left rotations per round; they sum to 28, so C and D are back where they began after round 16.
constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::uint8_t kSbox[8][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}},
};

// Every S-box row is a permutation of 0..15: a cheap guard against a mistyped entry.
constexpr bool sboxes_are_permutations() {
  for (const auto& box : kSbox) {
    for (const auto& row : box) {
      unsigned seen = 0;
      // One mask bit per value, so sixteen distinct values in 0..15 set all of 0xFFFF.
      for (std::uint8_t v : row) seen |= 1u << v;
      if (seen != 0xFFFF) return false;
    }
  }
  return true;
}
static_assert(sboxes_are_permutations());

// Bit `pos` (1-based from the top) of an n-bit value.
constexpr std::uint64_t bit(std::uint64_t v, int n, int pos) { return (v >> (n - pos)) & 1; }

// Applies a bit-selection table to an in_bits-wide value.
constexpr std::uint64_t permute(std::uint64_t v, int in_bits, const std::uint8_t* table, int out_bits) {
  std::uint64_t r = 0;
  // Output bits are built from the top: table[i] names the input bit that becomes output bit i +
  // 1.
  for (int i = 0; i < out_bits; ++i) r = (r << 1) | bit(v, in_bits, table[i]);
  return r;
}

// The 64-bit permutations as one table per input byte: the result is the OR
// of the entries of the eight bytes.
using BytePerm = std::array<std::array<std::uint64_t, 256>, 8>;
constexpr BytePerm make_byte_perm(const std::array<std::uint8_t, 64>& table) {
  BytePerm t{};
  for (int byte = 0; byte < 8; ++byte) {
    for (int v = 0; v < 256; ++v) {
      // Byte 0 is the top byte. Each output bit comes from exactly one input bit, so ORing the
      // eight entries gives the full permutation.
      const std::uint64_t x = static_cast<std::uint64_t>(v) << (56 - 8 * byte);
      t[byte][v] = permute(x, 64, table.data(), 64);
    }
  }
  return t;
}

constexpr std::array<std::uint8_t, 64> ip_table() {
  std::array<std::uint8_t, 64> t{};
  for (int i = 0; i < 64; ++i) t[i] = kIp[i];
  return t;
}

// The final permutation is the inverse of the initial one.
constexpr std::array<std::uint8_t, 64> fp_table() {
  std::array<std::uint8_t, 64> t{};
  // For example, kIp[0] = 58 gives t[57] = 1, so final output bit 58 is taken from bit 1, undoing
  // the initial permutation.
  for (int i = 0; i < 64; ++i) t[kIp[i] - 1] = static_cast<std::uint8_t>(i + 1);
  return t;
}

constexpr BytePerm kIpPerm = make_byte_perm(ip_table());
constexpr BytePerm kFpPerm = make_byte_perm(fp_table());

// S-box k and then P, for each 6-bit input: row from the outer bits, column
// from the inner four; the S-box output sits at bits 4k+1..4k+4 before P.
using SpTables = std::array<std::array<std::uint32_t, 64>, 8>;
constexpr SpTables make_sp() {
  SpTables sp{};
  for (int k = 0; k < 8; ++k) {
    for (int x = 0; x < 64; ++x) {
      // For example, x = 33 (100001 in binary) gives row 3 from its outer bits and column 0 from
      // its inner four.
      const int row = ((x >> 4) & 2) | (x & 1);
      const int col = (x >> 1) & 0xF;
      const std::uint64_t s = static_cast<std::uint64_t>(kSbox[k][row][col]) << (28 - 4 * k);
      // The eight S-box outputs sit in disjoint nibbles and P only moves bits, so XORing the eight
      // entries equals applying P to the joined output.
      sp[k][x] = static_cast<std::uint32_t>(permute(s, 32, kP, 32));
    }
  }
  return sp;
}
constexpr SpTables kSp = make_sp();

inline std::uint64_t apply(const BytePerm& t, std::uint64_t v) {
  std::uint64_t r = 0;
  for (int byte = 0; byte < 8; ++byte) r |= t[byte][(v >> (56 - 8 * byte)) & 0xFF];
  return r;
}

// The round function: expansion E picks, for S-box k, the bits 4k..4k+5 of R
// (1-based, wrapping), which a rotation brings to the top six bits.
inline std::uint32_t feistel(std::uint32_t r, const std::uint8_t* subkey) {
  std::uint32_t f = 0;
  for (int k = 0; k < 8; ++k) {
    // For k = 0, the rotation by 31 brings R's last bit to the top, so the six bits are 32, 1, 2,
    // 3, 4, 5. For k = 1, a rotation by 3 gives bits 4 to 9.
    const std::uint32_t six = rotl32(r, (4 * k + 31) % 32) >> 26;
    // The subkey group for S-box k is mixed into the six bits before the lookup, in place of one
    // 48-bit XOR.
    f ^= kSp[k][six ^ subkey[k]];
  }
  return f;
}

}  // namespace

void des_key_schedule(const std::uint8_t key[DES_KEY_SIZE], DesSchedule* ks) {
  // The key is read big-endian, so key[0] supplies bits 1 to 8.
  const std::uint64_t k = (static_cast<std::uint64_t>(load_be32(key)) << 32) | load_be32(key + 4);
  const std::uint64_t cd = permute(k, 64, kPc1, 56);
  // C is the top 28 bits of the permuted choice and D the lower 28.
  std::uint32_t c = static_cast<std::uint32_t>(cd >> 28) & 0xFFFFFFF;
  std::uint32_t d = static_cast<std::uint32_t>(cd) & 0xFFFFFFF;
  for (int round = 0; round < 16; ++round) {
    const int s = kShifts[round];
    c = ((c << s) | (c >> (28 - s))) & 0xFFFFFFF;
    d = ((d << s) | (d >> (28 - s))) & 0xFFFFFFF;
    const std::uint64_t sub = permute((static_cast<std::uint64_t>(c) << 28) | d, 56, kPc2, 48);
    // Group g is subkey bits 6g + 1 to 6g + 6 from the top, which feistel pairs with S-box g.
    for (int g = 0; g < 8; ++g) ks->subkey[round][g] = static_cast<std::uint8_t>((sub >> (42 - 6 * g)) & 0x3F);
  }
}

void des_crypt_blocks(const DesSchedule& ks, bool decrypt, const std::uint8_t* in, std::uint8_t* out,
                      std::size_t blocks) {
  // Each block is loaded whole before its output is stored, which lets in and out be the same
  // buffer.
  for (; blocks > 0; --blocks, in += 8, out += 8) {
    const std::uint64_t x = apply(kIpPerm, (static_cast<std::uint64_t>(load_be32(in)) << 32) | load_be32(in + 4));
    std::uint32_t l = static_cast<std::uint32_t>(x >> 32);
    std::uint32_t r = static_cast<std::uint32_t>(x);
    for (int round = 0; round < 16; ++round) {
      // Decryption takes the same subkeys from round 15 down to 0; nothing else changes.
      const std::uint32_t t = l ^ feistel(r, ks.subkey[decrypt ? 15 - round : round]);
      l = r;
      r = t;
    }
    // The halves are swapped before the final permutation.
    const std::uint64_t y = apply(kFpPerm, (static_cast<std::uint64_t>(r) << 32) | l);
    store_be32(out, static_cast<std::uint32_t>(y >> 32));
    store_be32(out + 4, static_cast<std::uint32_t>(y));
  }
}

namespace {

// For n = 10 the output is 16 bytes: the second block is the last 2 input bytes followed by 6 zero
// bytes.
std::vector<std::uint8_t> des_ecb(const std::uint8_t key[DES_KEY_SIZE], bool decrypt, const std::uint8_t* in,
                                  std::size_t n) {
  DesSchedule ks;
  des_key_schedule(key, &ks);
  std::vector<std::uint8_t> out(ecb_length(n, DES_BLOCK_SIZE));
  ecb_apply<DES_BLOCK_SIZE>(in, n, out.data(), [&ks, decrypt](const std::uint8_t* i, std::uint8_t* o, std::size_t b) {
    des_crypt_blocks(ks, decrypt, i, o, b);
  });
  return out;
}

}  // namespace

std::vector<std::uint8_t> des_ecb_encrypt(const std::uint8_t key[DES_KEY_SIZE], const std::uint8_t* in, std::size_t n) {
  return des_ecb(key, false, in, n);
}

// A partial block is zero-completed here just as for encryption, and no bytes are removed from the
// result.
std::vector<std::uint8_t> des_ecb_decrypt(const std::uint8_t key[DES_KEY_SIZE], const std::uint8_t* in, std::size_t n) {
  return des_ecb(key, true, in, n);
}

}  // namespace corvane

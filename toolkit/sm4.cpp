/*
 * Implements the SM4 cipher declared in the header. The key schedule expands the 16-byte key into
 * 32 round words. sm4_crypt_blocks runs 16-byte blocks through 32 rounds using byte tables built
 * at compile time. Decryption uses the same round function with the round keys reversed, so
 * sm4_ecb_encrypt and sm4_ecb_decrypt differ only in the sm4_decrypt_schedule call. sm4_ecb hands
 * ecb_apply a callback that runs whole blocks in groups of four, then two, then one.
 */
#include "toolkit/sm4.h"

#include <array>
#include <cstring>

#include "toolkit/byte_order.h"
#include "toolkit/ecb.h"

namespace corvane {

namespace {

// Byte substitution table, indexed by a byte value; make_tables uses it to build the round tables
// and key_t reads it directly.
constexpr std::uint8_t kSbox[256] = {
    0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
    0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
    0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
    0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
    0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
    0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
    0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
    0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
    0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
    0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
    0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
    0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
    0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
    0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
    0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48,
};

// Four words XORed into the four big-endian key words before the first round of the key schedule.
constexpr std::uint32_t kFk[4] = {0xa3b1bac6, 0x56aa3350, 0x677d9197, 0xb27022dc};


// Byte j of CK[i] is (4i + j) * 7 mod 256.
constexpr std::array<std::uint32_t, 32> make_ck() {
  std::array<std::uint32_t, 32> ck{};
  for (int i = 0; i < 32; ++i) {
    std::uint32_t v = 0;
    // Example: i = 0 gives bytes 0, 7, 14, 21, so CK[0] = 0x00070e15; i = 9 gives 252, 259 & 0xFF
    // = 3, 10, 17, so CK[9] = 0xfc030a11.
    for (int j = 0; j < 4; ++j) v = (v << 8) | static_cast<std::uint32_t>(((4 * i + j) * 7) & 0xFF);
    ck[i] = v;
  }
  return ck;
}
// make_ck is constexpr, so this array is filled at compile time.
constexpr std::array<std::uint32_t, 32> kCk = make_ck();

// The round's S-box layer and linear map merged into one table per byte
// position: tables[k][x] is L applied to S(x) placed in byte k (k = 0: top).
using Tables = std::array<std::array<std::uint32_t, 256>, 4>;
constexpr Tables make_tables() {
  Tables t{};
  for (int x = 0; x < 256; ++x) {
    // The S-box output goes in the top byte. L uses only rotations and XOR, so it commutes with
    // rotation, and the entries for the other byte positions are rotations of this one.
    const std::uint32_t b = static_cast<std::uint32_t>(kSbox[x]) << 24;
    const std::uint32_t l = b ^ rotl32(b, 2) ^ rotl32(b, 10) ^ rotl32(b, 18) ^ rotl32(b, 24);
    t[0][x] = l;
    // A left rotation by 24 is a right rotation by 8, which gives the same result as placing S(x)
    // in byte 1 before applying L.
    t[1][x] = rotl32(l, 24);
    t[2][x] = rotl32(l, 16);
    t[3][x] = rotl32(l, 8);
  }
  return t;
}
constexpr Tables kT = make_tables();

// Four lookups, one per byte of x, XORed together. Because L distributes over XOR, this equals L
// applied to the S-box of all four bytes.
inline std::uint32_t round_t(std::uint32_t x) {
  return kT[0][x >> 24] ^ kT[1][(x >> 16) & 0xFF] ^ kT[2][(x >> 8) & 0xFF] ^ kT[3][x & 0xFF];
}

// The key schedule's variant: the same S-box, linear map L'.
inline std::uint32_t key_t(std::uint32_t x) {
  // Computed directly rather than from a table; sm4_key_schedule calls it once per round.
  const std::uint32_t b = (static_cast<std::uint32_t>(kSbox[x >> 24]) << 24) |
                          (static_cast<std::uint32_t>(kSbox[(x >> 16) & 0xFF]) << 16) |
                          (static_cast<std::uint32_t>(kSbox[(x >> 8) & 0xFF]) << 8) | kSbox[x & 0xFF];
  return b ^ rotl32(b, 13) ^ rotl32(b, 23);
}

}  // namespace

void sm4_key_schedule(const std::uint8_t key[SM4_KEY_SIZE], std::uint32_t rk[SM4_ROUNDS]) {
  // Each round derives a new word from the last four and then slides the window by one, so rk[i]
  // is word i + 4 of that sequence.
  std::uint32_t k0 = load_be32(key) ^ kFk[0];
  std::uint32_t k1 = load_be32(key + 4) ^ kFk[1];
  std::uint32_t k2 = load_be32(key + 8) ^ kFk[2];
  std::uint32_t k3 = load_be32(key + 12) ^ kFk[3];
  for (int i = 0; i < SM4_ROUNDS; ++i) {
    const std::uint32_t k4 = k0 ^ key_t(k1 ^ k2 ^ k3 ^ kCk[i]);
    rk[i] = k4;
    k0 = k1;
    k1 = k2;
    k2 = k3;
    k3 = k4;
  }
}

// Copies through tmp so rk and out may be the same array, as sm4_ecb_decrypt passes them.
// Reversing straight into out would read entries it had already overwritten.
void sm4_decrypt_schedule(const std::uint32_t rk[SM4_ROUNDS], std::uint32_t out[SM4_ROUNDS]) {
  std::uint32_t tmp[SM4_ROUNDS];
  for (int i = 0; i < SM4_ROUNDS; ++i) tmp[i] = rk[SM4_ROUNDS - 1 - i];
  std::memcpy(out, tmp, sizeof tmp);
}

namespace {

// N blocks side by side: each round depends on the one before, so several
// independent chains keep the table loads overlapped.
template <int N>
void crypt_group(const std::uint32_t rk[SM4_ROUNDS], const std::uint8_t* in, std::uint8_t* out) {
  std::uint32_t x[N][4];
  for (int b = 0; b < N; ++b) {
    for (int w = 0; w < 4; ++w) x[b][w] = load_be32(in + 16 * b + 4 * w);
  }
  // Rounds go in fours so that k names the word replaced. Round i + k XORs into word k the round
  // function of the other three words and rk[i + k]. Round 0 updates x[0] from x[1..3], and round
  // 1 updates x[1] from x[2], x[3] and the new x[0], so no data moves.
  for (int i = 0; i < SM4_ROUNDS; i += 4) {
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
#pragma GCC unroll 4
      for (int b = 0; b < N; ++b) {
        x[b][k] ^= round_t(x[b][(k + 1) % 4] ^ x[b][(k + 2) % 4] ^ x[b][(k + 3) % 4] ^ rk[i + k]);
      }
    }
  }
  // The output is the last four words in reverse order.
  for (int b = 0; b < N; ++b) {
    // 32 is a multiple of four, so x[3] holds the newest word; writing it first gives the reversed
    // order.
    for (int w = 0; w < 4; ++w) store_be32(out + 16 * b + 4 * w, x[b][3 - w]);
  }
}

}  // namespace

void sm4_crypt_blocks(const std::uint32_t rk[SM4_ROUNDS], const std::uint8_t* in, std::uint8_t* out,
                      std::size_t blocks) {
  // Each pointer advances 16 bytes per block; blocks == 0 writes nothing.
  for (; blocks >= 4; blocks -= 4, in += 64, out += 64) crypt_group<4>(rk, in, out);
  for (; blocks >= 2; blocks -= 2, in += 32, out += 32) crypt_group<2>(rk, in, out);
  if (blocks == 1) crypt_group<1>(rk, in, out);
}

void sm4_ecb(const std::uint32_t rk[SM4_ROUNDS], const std::uint8_t* in, std::size_t n, std::uint8_t* out) {
  // The callback receives a count of whole blocks and runs them through the rounds with the
  // captured schedule.
  ecb_apply<SM4_BLOCK_SIZE>(in, n, out, [rk](const std::uint8_t* i, std::uint8_t* o, std::size_t blocks) {
    sm4_crypt_blocks(rk, i, o, blocks);
  });
}

std::vector<std::uint8_t> sm4_ecb_encrypt(const std::uint8_t key[SM4_KEY_SIZE], const std::uint8_t* in,
                                          std::size_t n) {
  std::uint32_t rk[SM4_ROUNDS];
  sm4_key_schedule(key, rk);
  // Sized for sm4_ecb, which per the header needs n rounded up to a multiple of 16 (n = 20 needs
  // 32).
  std::vector<std::uint8_t> out(ecb_length(n, SM4_BLOCK_SIZE));
  sm4_ecb(rk, in, n, out.data());
  return out;
}

std::vector<std::uint8_t> sm4_ecb_decrypt(const std::uint8_t key[SM4_KEY_SIZE], const std::uint8_t* in,
                                          std::size_t n) {
  std::uint32_t rk[SM4_ROUNDS];
  sm4_key_schedule(key, rk);
  // Reverses in place, which sm4_decrypt_schedule allows because it copies through a temporary;
  // everything else matches encryption.
  sm4_decrypt_schedule(rk, rk);
  std::vector<std::uint8_t> out(ecb_length(n, SM4_BLOCK_SIZE));
  sm4_ecb(rk, in, n, out.data());
  return out;
}

}  // namespace corvane

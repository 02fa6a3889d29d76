// Single DES block cipher (FIPS 46-3): 8-byte blocks, 8-byte key whose parity
// bits are ignored, 16 rounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

constexpr std::size_t DES_BLOCK_SIZE = 8;
constexpr std::size_t DES_KEY_SIZE = 8;

struct DesSchedule {
  // Subkey of round r as eight 6-bit groups, one per S-box.
  std::uint8_t subkey[16][8];
};

void des_key_schedule(const std::uint8_t key[DES_KEY_SIZE], DesSchedule* ks);
// Whole blocks; decryption runs the subkeys in reverse order. in == out is allowed.
void des_crypt_blocks(const DesSchedule& ks, bool decrypt, const std::uint8_t* in, std::uint8_t* out,
                      std::size_t blocks);

// ECB with zero completion of a final partial block; the result is n rounded
// up to a multiple of 8 bytes.
std::vector<std::uint8_t> des_ecb_encrypt(const std::uint8_t key[DES_KEY_SIZE], const std::uint8_t* in, std::size_t n);
std::vector<std::uint8_t> des_ecb_decrypt(const std::uint8_t key[DES_KEY_SIZE], const std::uint8_t* in, std::size_t n);

}  // namespace corvane

// AES-128 block cipher (FIPS 197): 16-byte blocks, 16-byte key, 10 rounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

constexpr std::size_t AES_BLOCK_SIZE = 16;
constexpr std::size_t AES128_KEY_SIZE = 16;

struct Aes128Schedule {
  std::uint32_t enc[44];  // round keys of the cipher
  std::uint32_t dec[44];  // round keys of the equivalent inverse cipher
  // The same round keys as bytes, the form the x86 AES instructions take.
  alignas(16) std::uint8_t enc_bytes[176];
  alignas(16) std::uint8_t dec_bytes[176];
};

void aes128_key_schedule(const std::uint8_t key[AES128_KEY_SIZE], Aes128Schedule* ks);
// Whole blocks; in == out is allowed.
void aes128_encrypt_blocks(const Aes128Schedule& ks, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);
void aes128_decrypt_blocks(const Aes128Schedule& ks, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);

// The block functions behind the two above: the table-driven one runs
// everywhere, the one using the x86 AES instructions is chosen when the
// processor has them. Exposed so that tests can check both.
namespace aes_detail {
using AesBlocks = void (*)(const Aes128Schedule& ks, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);
void encrypt_portable(const Aes128Schedule& ks, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);
void decrypt_portable(const Aes128Schedule& ks, const std::uint8_t* in, std::uint8_t* out, std::size_t blocks);
// Null when the processor lacks the instructions.
AesBlocks encrypt_accelerated();
AesBlocks decrypt_accelerated();
}  // namespace aes_detail

// ECB with zero completion of a final partial block; the result is n rounded
// up to a multiple of 16 bytes.
std::vector<std::uint8_t> aes128_ecb_encrypt(const std::uint8_t key[AES128_KEY_SIZE], const std::uint8_t* in,
                                             std::size_t n);
std::vector<std::uint8_t> aes128_ecb_decrypt(const std::uint8_t key[AES128_KEY_SIZE], const std::uint8_t* in,
                                             std::size_t n);

}  // namespace corvane

// SM4 block cipher (GB/T 32907): 16-byte blocks, 16-byte key, 32 rounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane {

constexpr std::size_t SM4_BLOCK_SIZE = 16;
constexpr std::size_t SM4_KEY_SIZE = 16;
constexpr int SM4_ROUNDS = 32;

// The 32 encryption round keys of a 16-byte key.
void sm4_key_schedule(const std::uint8_t key[SM4_KEY_SIZE], std::uint32_t rk[SM4_ROUNDS]);
// The decryption schedule: the same round keys in reverse order (in == out allowed).
void sm4_decrypt_schedule(const std::uint32_t rk[SM4_ROUNDS], std::uint32_t out[SM4_ROUNDS]);

// Runs `blocks` whole blocks through the rounds with the given schedule;
// encryption or decryption depends only on the schedule. in == out is allowed.
void sm4_crypt_blocks(const std::uint32_t rk[SM4_ROUNDS], const std::uint8_t* in, std::uint8_t* out,
                      std::size_t blocks);

// ECB over n bytes with zero completion of a final partial block; out must hold
// n rounded up to a multiple of 16 bytes.
void sm4_ecb(const std::uint32_t rk[SM4_ROUNDS], const std::uint8_t* in, std::size_t n, std::uint8_t* out);
std::vector<std::uint8_t> sm4_ecb_encrypt(const std::uint8_t key[SM4_KEY_SIZE], const std::uint8_t* in,
                                          std::size_t n);
std::vector<std::uint8_t> sm4_ecb_decrypt(const std::uint8_t key[SM4_KEY_SIZE], const std::uint8_t* in,
                                          std::size_t n);

}  // namespace corvane

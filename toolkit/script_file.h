// Script files: plain text, or the encrypted container (0xEA 0x5E, then the
// text zero-padded to whole 16-byte blocks under SM4-ECB with the MD5 digest
// of an eight-character key word). The check code lets a user compare a
// script with the one the box shows. Qt-free, so corvane-run's own plain
// runs read a script exactly as the runtime does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane {

inline constexpr std::uint8_t CONTAINER_MAGIC0 = 0xEA;
inline constexpr std::uint8_t CONTAINER_MAGIC1 = 0x5E;

// XOR of the text's 16-bit little-endian words; a trailing odd byte is left out.
std::uint16_t check_code(const void* data, std::size_t n);
// Longer than the two header bytes and starting with them.
bool is_container(const void* data, std::size_t n);
// Decrypts the bytes after the header in place; the plaintext ends at its
// first zero byte. Returns its length, or -1 when n is not whole blocks.
long decrypt_container(std::uint8_t* data, std::size_t n, std::string_view key_word);
// A container holding `text` (at least one block, so it is always taken as one).
std::vector<std::uint8_t> pack_container(const void* text, std::size_t n, std::string_view key_word);

// The text a script file stands for: a container decrypted (when its
// length allows), anything else as stored. *wrong_key (when given) tells
// whether a container decrypted to something that is not text — control
// bytes, or data after the zero padding — which a wrong key word makes.
std::vector<std::uint8_t> script_text(std::vector<std::uint8_t> file, std::string_view key_word,
                                      bool* wrong_key = nullptr);

// Reads a whole file (`path` in the file system's encoding); the status says why not.
enum class ScriptLoad { OK, CANNOT_OPEN, NO_MEMORY, SHORT_READ };
ScriptLoad read_script_file(const char* path, std::vector<std::uint8_t>* bytes);

}  // namespace corvane

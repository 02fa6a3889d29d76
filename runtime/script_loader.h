// Script files: plain text, or the encrypted container (0xEA 0x5E, then the
// text zero-padded to whole 16-byte blocks under SM4-ECB with the MD5 digest
// of an eight-character key word). The check code lets a user compare a
// script with the one the box shows.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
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

// The key word this build was made with.
std::string_view built_in_key_word();
// The word in use: set_key_word's, else $CORVANE_KEY_WORD, else the built-in one.
std::string key_word();
void set_key_word(std::string word);

// The text a script file stands for: a container decrypted (when its
// length allows), anything else as stored. *wrong_key (when given) tells
// whether a container decrypted to something that is not text — control
// bytes, or data after the zero padding — which a wrong key word makes.
std::vector<std::uint8_t> script_text(std::vector<std::uint8_t> file, std::string_view key_word,
                                      bool* wrong_key = nullptr);

// "校验码：0x%04X".
QString check_code_text(std::uint16_t code);

// The check code of the text a script file stands for, or none when the file
// cannot be read whole.
std::optional<std::uint16_t> script_check_code(const QString& path, std::string_view key_word);
// What Browse shows for a file: its check-code text, or an empty text when
// the file cannot be read whole.
QString inspect_script(const QString& path, std::string_view key_word);

// Reads a script for Run. Containers are decrypted before the engine sees them.
enum class ScriptLoad { OK, CANNOT_OPEN, NO_MEMORY, SHORT_READ };
ScriptLoad load_script(const QString& path, std::string_view key_word, std::vector<std::uint8_t>* text,
                       bool* wrong_key = nullptr);

}  // namespace corvane

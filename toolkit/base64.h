// Base64 with the standard alphabet and "=" padding, and the box's lenient
// decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane {

// 4 * ceil(n / 3) characters, no line breaks.
std::string base64_encode(const std::uint8_t* data, std::size_t n);

// Decodes up to the first '=' or the end. Every character counts: its top
// bit is ignored and anything outside the alphabet reads as 63 (like '/').
// Four characters give three bytes, a trailing two or three give one or two,
// a single trailing character gives nothing.
std::vector<std::uint8_t> base64_decode_lenient(const char* text, std::size_t n);

}  // namespace corvane

/*
 * Encodes bytes as standard padded Base64 and decodes leniently through a compile-time 128-entry
 * table, where every character outside the alphabet maps to 63.
 */
#include "toolkit/base64.h"

#include <array>

namespace corvane {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<std::uint8_t, 128> make_decode_table() {
  std::array<std::uint8_t, 128> t{};
  // Fills all entries with 63 first, so unknown characters decode like '/'.
  for (auto& v : t) v = 63;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr std::array<std::uint8_t, 128> kDecode = make_decode_table();

}  // namespace

std::string base64_encode(const std::uint8_t* data, std::size_t n) {
  std::string out;
  // The exact output length: four characters per started group of three bytes.
  out.reserve((n + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const std::uint32_t v = (static_cast<std::uint32_t>(data[i]) << 16) | (data[i + 1] << 8) | data[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (n - i == 1) {
    const std::uint32_t v = static_cast<std::uint32_t>(data[i]) << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (n - i == 2) {
    // Two leftover bytes give three characters and one '='; "Ma" is 0x4D6100, indices 19, 22, 4,
    // giving "TWE=".
    const std::uint32_t v = (static_cast<std::uint32_t>(data[i]) << 16) | (data[i + 1] << 8);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::vector<std::uint8_t> base64_decode_lenient(const char* text, std::size_t n) {
  std::vector<std::uint8_t> out;
  out.reserve(n / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int count = 0;
  for (std::size_t i = 0; i < n && text[i] != '='; ++i) {
    // Masking to seven bits keeps the index inside the 128-entry table.
    acc = (acc << 6) | kDecode[static_cast<unsigned char>(text[i]) & 0x7F];
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
      count = 0;
    }
  }
  // Two characters hold 12 bits, whose top 8 make one byte; three hold 18 bits, making two; one
  // leftover character's 6 bits give nothing.
  if (count == 2) {
    out.push_back(static_cast<std::uint8_t>(acc >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(acc >> 10));
    out.push_back(static_cast<std::uint8_t>(acc >> 2));
  }
  return out;
}

}  // namespace corvane

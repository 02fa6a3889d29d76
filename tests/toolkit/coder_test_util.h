// Small helpers shared by the coder tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace coder_test {

// Reads pairs of hex digits. A trailing odd digit is ignored, and a pair that is not hex makes
// std::stoul throw.
inline std::vector<std::uint8_t> unhex(const std::string& h) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(h.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes two lower-case digits per byte, high nibble first.
inline std::string tohex(const std::uint8_t* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

template <typename C>
std::string tohex(const C& c) {
  return tohex(c.data(), c.size());
}

// The pointer stays valid only while s lives unchanged.
inline const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

}  // namespace coder_test

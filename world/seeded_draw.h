// Draws from a model's generator, written out rather than through the standard
// library's distributions: those differ between library implementations, and a
// seed must give the same run on every machine.
#pragma once
#include <cstdint>
#include <random>

namespace corvane {

// Evenly within [lo, hi).
inline double draw_between(std::mt19937_64& g, double lo, double hi) {
  return lo + (hi - lo) * (static_cast<double>(g() >> 11) * 0x1.0p-53);
}

// A whole number from 0 to n, n >= 0 (the bias of the remainder is far below
// anything a millisecond jitter can show).
inline std::int64_t draw_up_to(std::mt19937_64& g, std::int64_t n) {
  return static_cast<std::int64_t>(g() % (static_cast<std::uint64_t>(n) + 1));
}

}  // namespace corvane

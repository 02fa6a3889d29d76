// The HJ212 text envelope: "##", four decimal digits of data length N, the
// data segment, four upper-case hex digits of its check, CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/frame_scanner.h"

namespace corvane::hj212 {

constexpr int DEFAULT_SIZE = 1024;
constexpr std::size_t MAX_DATA = 1024;

// The check of the data segment (the "ansi" CRC-16 row).
std::uint16_t check(const std::uint8_t* data, std::size_t n);
// The envelope of n data bytes; n must be at most 9999 so the length fits.
std::string build(const std::uint8_t* data, std::size_t n);
bool is_valid(const std::uint8_t* envelope, std::size_t n);

// One data segment; false stops the rest of the chunk.
using Deliver = std::function<bool(const std::uint8_t* data, std::size_t n)>;

// Finds envelopes in a byte stream, across chunks and after noise; check
// digits of either case are accepted.
class Parser {
 public:
  // capacity: the data size + 2.
  explicit Parser(std::uint16_t capacity);
  void feed(const std::uint8_t* data, std::size_t n, const Deliver& deliver);

 private:
  FrameMatch match(const std::uint8_t* p, std::size_t held, FrameEnds ends) const;

  std::size_t max_data_;
  FrameScanner scanner_;
};

}  // namespace corvane::hj212

// The HJ212 text envelope: "##", four decimal digits of data length N, the
// data segment, four upper-case hex digits of its check, CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// Reassembles envelopes byte by byte; capacity is the data size + 2.
class Parser {
 public:
  explicit Parser(std::uint16_t capacity);
  void feed(const std::uint8_t* data, std::size_t n, const Deliver& deliver);

 private:
  // Where the next byte goes: "##", four length digits, the data, four CRC
  // hex digits, then CR LF.
  enum class State : std::uint8_t {
    HASH1, HASH2, LENGTH1, LENGTH2, LENGTH3, LENGTH4, DATA, CRC1, CRC2, CRC3, CRC4, CR, LF,
  };
  State state_ = State::HASH1;
  std::uint16_t expected_ = 0;
  std::uint16_t count_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace corvane::hj212

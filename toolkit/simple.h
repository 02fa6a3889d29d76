// The Simple frame: head byte, 16-bit payload length, payload, CRC-16/XMODEM
// of the payload; all big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "toolkit/frame_scanner.h"

namespace corvane::simple {

constexpr int DEFAULT_HEAD = 234;
constexpr int DEFAULT_SIZE = 512;
constexpr std::size_t MAX_PAYLOAD = 0xFFFF;

// The frame for n payload bytes; false when n does not fit the length field.
bool build(const std::uint8_t* payload, std::size_t n, std::uint8_t head, std::vector<std::uint8_t>* out);
// A whole frame with this head (a head outside 0..255 never matches).
bool is_valid(const std::uint8_t* frame, std::size_t n, int head);

// Receives one payload; false stops the rest of the chunk (the callback failed).
using Deliver = std::function<bool(const std::uint8_t* payload, std::size_t n)>;

// Finds frames in a byte stream, across chunks and after noise.
class Parser {
 public:
  // capacity: buffer bytes, 1..65535; a payload of up to capacity - 2 bytes is taken.
  Parser(std::uint16_t capacity, std::uint8_t head);
  void feed(const std::uint8_t* data, std::size_t n, const Deliver& deliver);
  std::uint16_t capacity() const { return capacity_; }

 private:
  FrameMatch match(const std::uint8_t* p, std::size_t held, FrameEnds ends) const;

  std::uint8_t head_;
  std::uint16_t capacity_;
  FrameScanner scanner_;
};

}  // namespace corvane::simple

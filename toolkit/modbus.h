// Modbus RTU frames: address, function code, body, CRC-16/MODBUS low byte
// first. RTU carries no length, so the parser knows a frame by its CRC alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "toolkit/frame_scanner.h"

namespace corvane::modbus {

constexpr int DEFAULT_SIZE = 512;
constexpr std::size_t MAX_DATA = 255;

// addr, func, code, CRC (5 bytes): an exception or one-byte answer.
std::vector<std::uint8_t> build_code(std::uint8_t addr, std::uint8_t func, std::uint8_t code);
// addr, func, n, data, CRC: a read answer. n must be at most 255.
std::vector<std::uint8_t> build_data(std::uint8_t addr, std::uint8_t func, const std::uint8_t* data, std::size_t n);
// addr, func, a, b (16 bits each, high byte first), CRC: a request or single write.
std::vector<std::uint8_t> build_request(std::uint8_t addr, std::uint8_t func, std::uint16_t a, std::uint16_t b);
// addr, func, a, b, n, data, CRC: a multiple write. n must be at most 255.
std::vector<std::uint8_t> build_write(std::uint8_t addr, std::uint8_t func, std::uint16_t a, std::uint16_t b,
                                      const std::uint8_t* data, std::size_t n);

bool is_valid(const std::uint8_t* frame, std::size_t n);

// One frame: body is every byte after cmd and before the CRC. False stops.
using Deliver = std::function<bool(std::uint8_t addr, std::uint8_t cmd, const std::uint8_t* body, std::size_t n)>;

// Finds frames in the chunks of a serial line: several in a chunk, one cut
// over chunks, after noise or after another slave's frame. RTU has no length
// field, so a frame's length is taken from the shapes above (and those of
// mask write and read/write multiple), checked by the CRC. A pause of more
// than one box-clock second between chunks discards a partial frame.
class Parser {
 public:
  explicit Parser(std::uint16_t capacity);
  // now_seconds: the box clock in whole seconds.
  void feed(const std::uint8_t* data, std::size_t n, std::uint32_t now_seconds, const Deliver& deliver);
  std::size_t used() const { return scanner_.held(); }

 private:
  FrameMatch match(const std::uint8_t* p, std::size_t held, FrameEnds ends) const;

  std::uint32_t last_ = 0;
  FrameScanner scanner_;
};

}  // namespace corvane::modbus

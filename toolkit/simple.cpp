#include "toolkit/simple.h"

#include "toolkit/crc16.h"

namespace corvane::simple {

bool build(const std::uint8_t* payload, std::size_t n, std::uint8_t head, std::vector<std::uint8_t>* out) {
  if (n > MAX_PAYLOAD) return false;
  out->clear();
  out->reserve(n + 5);
  out->push_back(head);
  out->push_back(static_cast<std::uint8_t>(n >> 8));
  out->push_back(static_cast<std::uint8_t>(n));
  if (n) out->insert(out->end(), payload, payload + n);
  const std::uint16_t crc = crc16(CRC16_XMODEM, payload, n);
  out->push_back(static_cast<std::uint8_t>(crc >> 8));
  out->push_back(static_cast<std::uint8_t>(crc));
  return true;
}

bool is_valid(const std::uint8_t* frame, std::size_t n, int head) {
  if (n < 5 || frame[0] != head) return false;
  const std::size_t length = (std::size_t{frame[1]} << 8) | frame[2];
  if (length + 5 != n) return false;
  // The CRC over payload and CRC together is 0 exactly when the CRC matches.
  return crc16(CRC16_XMODEM, frame + 3, length + 2) == 0;
}

Parser::Parser(std::uint16_t capacity, std::uint8_t head)
    : head_(head), capacity_(capacity ? capacity : 1), scanner_(std::size_t{capacity_} + 3, FrameScanner::FIRST_START_ONLY) {}

// An empty payload is never taken: with no bytes to check, a head and four
// zero bytes of line noise would pass for a frame.
FrameMatch Parser::match(const std::uint8_t* p, std::size_t held, FrameEnds ends) const {
  if (p[0] != head_) return FrameMatch::none();
  if (held < 3) return FrameMatch::need_more();
  const std::size_t length = (std::size_t{p[1]} << 8) | p[2];
  if (length == 0 || length + 2 > capacity_) return FrameMatch::none();
  if (held < length + 5) return FrameMatch::need_more();
  const bool good = ends.wanted(length + 5) && crc16(CRC16_XMODEM, p + 3, length + 2) == 0;
  return good ? FrameMatch::frame(length + 5) : FrameMatch::none();
}

void Parser::feed(const std::uint8_t* data, std::size_t n, const Deliver& deliver) {
  scanner_.feed(
      data, n, [this](const std::uint8_t* p, std::size_t held, FrameEnds ends) { return match(p, held, ends); },
      [&deliver](const std::uint8_t* frame, std::size_t length) { return deliver(frame + 3, length - 5); });
}

}  // namespace corvane::simple

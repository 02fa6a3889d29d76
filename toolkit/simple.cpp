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

Parser::Parser(std::uint16_t capacity, std::uint8_t head) : head_(head), buffer_(capacity ? capacity : 1) {}

void Parser::feed(const std::uint8_t* data, std::size_t n, const Deliver& deliver) {
  const int capacity = static_cast<int>(buffer_.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t byte = data[i];
    switch (state_) {
      case State::HEAD:
        if (byte == head_) state_ = State::LENGTH_HIGH;
        break;
      case State::LENGTH_HIGH:
        expected_ = byte;
        state_ = State::LENGTH_LOW;
        break;
      case State::LENGTH_LOW:
        expected_ = static_cast<std::uint16_t>((expected_ << 8) | byte);
        count_ = 0;
        state_ = State::PAYLOAD;
        break;
      case State::PAYLOAD:
        // The payload stops two bytes short of the end so both CRC bytes fit.
        buffer_[count_++] = byte;
        if (count_ >= expected_) state_ = State::CRC_HIGH;
        if (count_ > capacity - 2) state_ = State::HEAD;
        break;
      case State::CRC_HIGH:
        buffer_[count_++] = byte;
        state_ = State::CRC_LOW;
        break;
      case State::CRC_LOW:
        buffer_[count_++] = byte;
        state_ = State::HEAD;
        if (crc16(CRC16_XMODEM, buffer_.data(), count_) == 0) {
          if (!deliver(buffer_.data(), expected_)) return;
        }
        break;
    }
  }
}

}  // namespace corvane::simple

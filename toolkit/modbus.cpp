#include "toolkit/modbus.h"

#include <algorithm>

#include "toolkit/crc16.h"

namespace corvane::modbus {

namespace {

void append_crc(std::vector<std::uint8_t>* f) {
  const std::uint16_t crc = crc16(CRC16_MODBUS, f->data(), f->size());
  f->push_back(static_cast<std::uint8_t>(crc));
  f->push_back(static_cast<std::uint8_t>(crc >> 8));
}

void append16(std::vector<std::uint8_t>* f, std::uint16_t v) {
  f->push_back(static_cast<std::uint8_t>(v >> 8));
  f->push_back(static_cast<std::uint8_t>(v));
}

void append_counted(std::vector<std::uint8_t>* f, const std::uint8_t* data, std::size_t n) {
  n = std::min(n, MAX_DATA);
  f->push_back(static_cast<std::uint8_t>(n));
  if (n) f->insert(f->end(), data, data + n);
}

bool crc_ok(const std::uint8_t* p, std::size_t n) { return n >= 4 && crc16(CRC16_MODBUS, p, n) == 0; }

}  // namespace

std::vector<std::uint8_t> build_code(std::uint8_t addr, std::uint8_t func, std::uint8_t code) {
  std::vector<std::uint8_t> f{addr, func, code};
  append_crc(&f);
  return f;
}

std::vector<std::uint8_t> build_data(std::uint8_t addr, std::uint8_t func, const std::uint8_t* data, std::size_t n) {
  std::vector<std::uint8_t> f{addr, func};
  append_counted(&f, data, n);
  append_crc(&f);
  return f;
}

std::vector<std::uint8_t> build_request(std::uint8_t addr, std::uint8_t func, std::uint16_t a, std::uint16_t b) {
  std::vector<std::uint8_t> f{addr, func};
  append16(&f, a);
  append16(&f, b);
  append_crc(&f);
  return f;
}

std::vector<std::uint8_t> build_write(std::uint8_t addr, std::uint8_t func, std::uint16_t a, std::uint16_t b,
                                      const std::uint8_t* data, std::size_t n) {
  std::vector<std::uint8_t> f{addr, func};
  append16(&f, a);
  append16(&f, b);
  append_counted(&f, data, n);
  append_crc(&f);
  return f;
}

bool is_valid(const std::uint8_t* frame, std::size_t n) {
  return n >= 5 && crc16(CRC16_MODBUS, frame, n) == 0;
}

Parser::Parser(std::uint16_t capacity) : buffer_(capacity ? capacity : 1) {}

void Parser::feed(const std::uint8_t* data, std::size_t n, std::uint32_t now_seconds, const Deliver& deliver) {
  // Unsigned difference: a clock that went backwards also clears the buffer.
  if (now_seconds - last_ > 1) used_ = 0;
  const std::size_t room = buffer_.size() - used_;
  const std::size_t take = std::min(room, n);
  if (take) std::copy(data, data + take, buffer_.begin() + used_);
  used_ = static_cast<std::uint16_t>(used_ + take);
  last_ = now_seconds;

  if (crc_ok(buffer_.data(), used_)) {
    const std::size_t used = used_;
    used_ = 0;
    deliver(buffer_[0], buffer_[1], buffer_.data() + 2, used - 4);
  } else if (crc_ok(data, n)) {
    used_ = 0;
    deliver(data[0], data[1], data + 2, n - 4);
  } else if (used_ == buffer_.size()) {
    used_ = 0;
  }
}

}  // namespace corvane::modbus

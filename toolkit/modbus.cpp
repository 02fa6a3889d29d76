#include "toolkit/modbus.h"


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

namespace {

// The shortest frame: address, function code and the CRC.
constexpr std::size_t MIN_FRAME = 4;
constexpr std::uint8_t MASK_WRITE = 0x16;
constexpr std::uint8_t READ_WRITE_MULTIPLE = 0x17;

// The smallest frame length among the shapes that fits the held bytes, is
// wanted and passes the CRC; 0 for none.
std::size_t shape_match(const std::uint8_t* p, std::size_t held, FrameEnds ends) {
  if (held < 2) return 0;
  // Fixed lengths, then lengths from a count byte at some offset, kept in
  // ascending order so the shortest frame wins.
  std::size_t lengths[8];
  std::size_t count = 0;
  auto add = [&](std::size_t n) {
    std::size_t i = count++;
    for (; i > 0 && lengths[i - 1] > n; --i) lengths[i] = lengths[i - 1];
    lengths[i] = n;
  };
  for (std::size_t n : {std::size_t{4}, std::size_t{5}, std::size_t{8}}) add(n);
  if (p[1] == MASK_WRITE) add(10);
  const struct { std::size_t at, base; bool applies; } counted[] = {
      {2, 5, true}, {6, 9, true}, {10, 13, p[1] == READ_WRITE_MULTIPLE}};
  for (const auto& c : counted) {
    if (c.applies && c.at < held) add(c.base + p[c.at]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t n = lengths[i];
    if (n > held) break;
    if (ends.wanted(n) && crc_ok(p, n)) return n;
  }
  return 0;
}

}  // namespace

Parser::Parser(std::uint16_t capacity) : scanner_(capacity, FrameScanner::LATER_STARTS) {}

// The first held start is never given up by itself: a frame of another shape
// that arrives alone is taken whole by its CRC; noise waits for a later start,
// the pause rule or a full buffer. Later starts count by their shapes only.
FrameMatch Parser::match(const std::uint8_t* p, std::size_t held, FrameEnds ends) const {
  if (const std::size_t n = shape_match(p, held, ends)) return FrameMatch::frame(n);
  if (!ends.any()) return FrameMatch::none();
  if (held >= MIN_FRAME && crc_ok(p, held)) return FrameMatch::frame(held);
  return FrameMatch::need_more();
}

void Parser::feed(const std::uint8_t* data, std::size_t n, std::uint32_t now_seconds, const Deliver& deliver) {
  // Unsigned difference: a clock that went backwards also clears the buffer.
  if (now_seconds - last_ > 1) scanner_.clear();
  last_ = now_seconds;
  scanner_.feed(
      data, n, [this](const std::uint8_t* p, std::size_t held, FrameEnds ends) { return match(p, held, ends); },
      [&deliver](const std::uint8_t* f, std::size_t length) { return deliver(f[0], f[1], f + 2, length - 4); });
}

}  // namespace corvane::modbus

// The CRC-16 engine: one parameterised routine and the nine named rows that
// scripts and the packet codecs select, plus the block check character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace corvane {

// One CRC-16 variant. The polynomial is given unreflected; reflected rows
// shift right and use its bit reversal.
struct Crc16Params {
  std::uint16_t poly;
  std::uint16_t init;
  std::uint16_t xor_out;
  bool reflected;
  // Drop the register's low byte before mixing in the next byte (the HJ212 check).
  bool mix_high;
};

enum Crc16Row : int {
  CRC16_XMODEM = 0,
  CRC16_X25 = 1,
  CRC16_CCITT = 2,
  CRC16_CCITT_1 = 3,
  CRC16_IBM = 4,
  CRC16_MAXIM = 5,
  CRC16_MODBUS = 6,
  CRC16_USB = 7,
  CRC16_ANSI = 8,
};
constexpr int CRC16_ROW_COUNT = 9;

// The rows in index order.
extern const Crc16Params crc16_rows[CRC16_ROW_COUNT];
// Row names in index order, then an empty entry and a null entry, so the list
// ends the same way for either kind of end test.
extern const char* const crc16_row_names[CRC16_ROW_COUNT + 2];

// Index of the row with this name, or -1.
int crc16_row_index(std::string_view name);

// CRC of n bytes under any parameters. Empty data gives init ^ xor_out.
std::uint16_t crc16(const Crc16Params& params, const std::uint8_t* data, std::size_t n);
// CRC of n bytes under row 0..8; any other row number selects row 0.
std::uint16_t crc16(int row, const std::uint8_t* data, std::size_t n);

// XOR of all bytes (0 for no bytes).
std::uint8_t bcc(const std::uint8_t* data, std::size_t n);

}  // namespace corvane

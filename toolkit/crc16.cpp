/*
 * Computes CRC-16 checks for the nine named rows and for any other parameter set. crc16 picks one
 * of three 256-entry tables built at compile time, matched on polynomial and direction, and
 * otherwise falls back to a bit-by-bit loop. Both paths start from init and end with xor_out. The
 * row-number overload and crc16_row_index map a script's choice onto crc16_rows, whose names share
 * its index order.
 */
#include "toolkit/crc16.h"

#include <array>

namespace corvane {

const Crc16Params crc16_rows[CRC16_ROW_COUNT] = {
    {0x1021, 0x0000, 0x0000, false, false},  // xmodem
    {0x1021, 0xFFFF, 0xFFFF, true, false},   // x25
    {0x1021, 0x0000, 0x0000, true, false},   // ccitt (kermit)
    {0x1021, 0xFFFF, 0x0000, false, false},  // ccitt-1
    {0x8005, 0x0000, 0x0000, true, false},   // ibm (arc)
    {0x8005, 0x0000, 0xFFFF, true, false},   // maxim
    {0x8005, 0xFFFF, 0x0000, true, false},   // modbus
    {0x8005, 0xFFFF, 0xFFFF, true, false},   // usb
    {0x8005, 0xFFFF, 0x0000, true, true},    // ansi
};

const char* const crc16_row_names[CRC16_ROW_COUNT + 2] = {
    "xmodem", "x25", "ccitt", "ccitt-1", "ibm", "maxim", "modbus", "usb", "ansi", "", nullptr,
};

namespace {

// Mirrors the 16 bits, so bit i becomes bit 15 - i. For example, 0x8005 gives 0xA001 and 0x1021
// gives 0x8408, the forms a right-shifting register uses.
constexpr std::uint16_t reverse16(std::uint16_t v) {
  std::uint16_t r = 0;
  for (int i = 0; i < 16; ++i) {
    r = static_cast<std::uint16_t>((r << 1) | ((v >> i) & 1));
  }
  return r;
}

using Table = std::array<std::uint16_t, 256>;

// Entry x: the register after the 8 shift steps that follow mixing x in.
constexpr Table make_table(std::uint16_t poly, bool reflected) {
  Table t{};
  const std::uint16_t p = reflected ? reverse16(poly) : poly;
  for (unsigned x = 0; x < 256; ++x) {
    // A reflected register takes the byte in at its low end and shifts right; an unreflected one
    // takes it in at the high byte and shifts left.
    std::uint16_t c = reflected ? static_cast<std::uint16_t>(x) : static_cast<std::uint16_t>(x << 8);
    for (int k = 0; k < 8; ++k) {
      if (reflected) {
        c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ p) : static_cast<std::uint16_t>(c >> 1);
      } else {
        c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ p) : static_cast<std::uint16_t>(c << 1);
      }
    }
    t[x] = c;
  }
  return t;
}

// The three polynomial/direction pairs the rows use; others go bit by bit.
constexpr Table kTable1021 = make_table(0x1021, false);
constexpr Table kTable1021r = make_table(0x1021, true);
constexpr Table kTable8005r = make_table(0x8005, true);

// A null result sends crc16 to the bitwise loop, which handles any polynomial, including 0x8005
// unreflected.
const Table* table_for(std::uint16_t poly, bool reflected) {
  if (poly == 0x1021) return reflected ? &kTable1021r : &kTable1021;
  if (poly == 0x8005 && reflected) return &kTable8005r;
  return nullptr;
}

std::uint16_t crc16_bitwise(const Crc16Params& params, const std::uint8_t* data, std::size_t n) {
  const std::uint16_t p = params.reflected ? reverse16(params.poly) : params.poly;
  std::uint16_t c = params.init;
  for (std::size_t i = 0; i < n; ++i) {
    if (params.reflected) {
      // With mix_high the old low byte is shifted out before the data byte is XORed in, so only
      // the old high byte carries over.
      c = params.mix_high ? static_cast<std::uint16_t>((c >> 8) ^ data[i]) : static_cast<std::uint16_t>(c ^ data[i]);
      for (int k = 0; k < 8; ++k) {
        c = (c & 1) ? static_cast<std::uint16_t>((c >> 1) ^ p) : static_cast<std::uint16_t>(c >> 1);
      }
    } else {
      c = static_cast<std::uint16_t>(c ^ (data[i] << 8));
      for (int k = 0; k < 8; ++k) {
        c = (c & 0x8000) ? static_cast<std::uint16_t>((c << 1) ^ p) : static_cast<std::uint16_t>(c << 1);
      }
    }
  }
  return static_cast<std::uint16_t>(c ^ params.xor_out);
}

}  // namespace

// Only the first CRC16_ROW_COUNT names are compared, so the two end entries never match; an
// unknown name gives -1.
int crc16_row_index(std::string_view name) {
  for (int i = 0; i < CRC16_ROW_COUNT; ++i) {
    if (crc16_row_names[i] == name) return i;
  }
  return -1;
}

std::uint16_t crc16(const Crc16Params& params, const std::uint8_t* data, std::size_t n) {
  const Table* table = table_for(params.poly, params.reflected);
  if (table == nullptr) return crc16_bitwise(params, data, n);
  const Table& t = *table;
  // Empty data skips every loop, so the result is init ^ xor_out: 0x0000 for x25 (0xFFFF ^ 0xFFFF)
  // and 0xFFFF for maxim.
  std::uint16_t c = params.init;
  if (!params.reflected) {
    // The mixing flag has no meaning for left-shifting registers.
    for (std::size_t i = 0; i < n; ++i) c = static_cast<std::uint16_t>((c << 8) ^ t[((c >> 8) ^ data[i]) & 0xFF]);
  } else if (params.mix_high) {
    // (c >> 8) ^ b fits in 8 bits, so the shifted register is the table entry itself.
    for (std::size_t i = 0; i < n; ++i) c = t[((c >> 8) ^ data[i]) & 0xFF];
  } else {
    // The register's low byte mixed with the data byte picks the entry, while the register's high
    // byte moves down to be combined with it.
    for (std::size_t i = 0; i < n; ++i) c = static_cast<std::uint16_t>((c >> 8) ^ t[(c ^ data[i]) & 0xFF]);
  }
  return static_cast<std::uint16_t>(c ^ params.xor_out);
}

std::uint16_t crc16(int row, const std::uint8_t* data, std::size_t n) {
  // Out-of-range numbers, such as the -1 from crc16_row_index, fall back to xmodem.
  if (row < 0 || row >= CRC16_ROW_COUNT) row = CRC16_XMODEM;
  return crc16(crc16_rows[row], data, n);
}

std::uint8_t bcc(const std::uint8_t* data, std::size_t n) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < n; ++i) x ^= data[i];
  return x;
}

}  // namespace corvane

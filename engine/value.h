// The script value word: an IEEE-754 double, or a NaN pattern whose upper 16
// bits are a type tag and whose lower 48 bits are the payload.
//
// This host is 64-bit. User-space addresses fit the 48-bit payload, so object
// cells and host pointers are stored whole in bits 0..47. The short foreign
// string form has only 32 address bits; a foreign string whose address does
// not fit them always goes to the foreign-string table instead.
#pragma once

#include <cstdint>

namespace corvane {

using Value = std::uint64_t;

enum Tag : std::uint16_t {
  TAG_OBJECT = 0xfff1,
  TAG_FOREIGN = 0xfff2,
  TAG_UNDEFINED = 0xfff3,
  TAG_BOOLEAN = 0xfff4,
  TAG_NAN = 0xfff5,
  TAG_STR_SHORT = 0xfff6,
  TAG_STR_FIVE = 0xfff7,
  TAG_STR_OWNED = 0xfff8,
  TAG_STR_FOREIGN = 0xfff9,
  TAG_GC_END = 0xfffa,
  // 0xfffb is unused.
  TAG_ARRAY = 0xfffc,
  TAG_FUNCTION = 0xfffd,
  TAG_BYTES_OWNED = 0xfffe,
  TAG_NULL = 0xffff,
};

enum ValueType : int {
  TYPE_UNDEFINED = 0,
  TYPE_NULL = 1,
  TYPE_BOOLEAN = 2,
  TYPE_NUMBER = 3,
  TYPE_STRING = 4,
  TYPE_FOREIGN = 5,
  TYPE_BYTES = 6,
  TYPE_OBJECT = 7,
  TYPE_ARRAY = 8,
  TYPE_FUNCTION = 9,
};

constexpr Value PAYLOAD_MASK = 0x0000ffffffffffffULL;
constexpr Value VALUE_UNDEFINED = 0xfff3000000000000ULL;
constexpr Value VALUE_NULL = 0xffff000000000000ULL;
constexpr Value VALUE_FALSE = 0xfff4000000000000ULL;
constexpr Value VALUE_TRUE = 0xfff4000000000001ULL;
constexpr Value VALUE_NAN = 0xfff5000000000000ULL;
constexpr Value VALUE_EMPTY_STRING = 0xfff6000000000000ULL;

constexpr std::uint16_t value_tag(Value v) { return static_cast<std::uint16_t>(v >> 48); }
constexpr Value make_tagged(std::uint16_t tag, std::uint64_t payload) {
  return (static_cast<Value>(tag) << 48) | (payload & PAYLOAD_MASK);
}
constexpr std::uint64_t value_payload(Value v) { return v & PAYLOAD_MASK; }
// Negative infinity (0xfff0...) lies below every tag, so it stays a number.
constexpr bool is_tagged(Value v) { return value_tag(v) > 0xfff0 && v != VALUE_NAN; }

}  // namespace corvane

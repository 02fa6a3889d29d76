// The compiled-code format: opcode numbers, varint operands, the layout of a
// compiled unit (CodePart) and the lookups that map an absolute code offset
// back to its unit, file name and source line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/varint.h"

namespace corvane {

struct Engine;

// The instruction list. Opcode numbers are fixed: compiled code and the
// interpreter agree on them. The enum, the names the disassembler prints and
// the run loop's dispatch table are all generated from this one list.
#define CORVANE_OPCODES(X)                                                                     \
  X(NOP, 0)               /* also where a block that declares nothing would open a scope */     \
  X(DROP, 1)                                                                                   \
  X(DUP, 2)                                                                                    \
  X(SWAP, 3)                                                                                   \
  X(JMP, 4)               /* varint d: continue at end of operand + d */                       \
  X(JMP_TRUE, 5)          /* never emitted; executing it is an unknown opcode */               \
  X(JMP_NEUTRAL_TRUE, 6)  /* varint d: v -> v, jump when v is truthy */                        \
  X(JMP_FALSE, 7)         /* varint d: v -> ; when falsy push undefined and jump */            \
  X(JMP_NEUTRAL_FALSE, 8) /* varint d: v -> v, jump when v is falsy */                         \
  X(FIND_SCOPE, 9)        /* name -> name scope */                                             \
  X(PUSH_SCOPE, 10)       /* -> innermost scope */                                             \
  X(PUSH_STR, 11)         /* varint n, n bytes */                                              \
  X(PUSH_TRUE, 12)                                                                             \
  X(PUSH_FALSE, 13)                                                                            \
  X(PUSH_INT, 14)         /* varint v (read as signed 64-bit) */                               \
  X(PUSH_DBL, 15)         /* varint n, n bytes of decimal text */                              \
  X(PUSH_NULL, 16)                                                                             \
  X(PUSH_UNDEF, 17)                                                                            \
  X(PUSH_OBJ, 18)                                                                              \
  X(PUSH_ARRAY, 19)                                                                            \
  X(PUSH_FUNC, 20)        /* varint d: body starts d bytes before this opcode */               \
  X(PUSH_THIS, 21)                                                                             \
  X(GET, 22)              /* key obj -> value */                                               \
  X(CREATE, 23)           /* key obj -> */                                                     \
  X(EXPR, 24)             /* 1 byte operator code (a token kind) */                            \
  X(APPEND, 25)           /* array value -> */                                                 \
  X(SET_ARG, 26)          /* varint i, varint n, n bytes of name */                            \
  X(NEW_SCOPE, 27)                                                                             \
  X(DEL_SCOPE, 28)                                                                             \
  X(CALL, 29)                                                                                  \
  X(RETURN, 30)                                                                                \
  X(LOOP, 31)             /* varint b, varint c */                                             \
  X(BREAK, 32)                                                                                 \
  X(CONTINUE, 33)                                                                              \
  X(SETRETVAL, 34)                                                                             \
  X(EXIT, 35)                                                                                  \
  X(BCODE_HDR, 36)        /* 12 header bytes and the file name */                              \
  X(ARGS, 37)                                                                                  \
  X(FOR_IN_NEXT, 38)                                                                           \
  X(SWITCH, 39)           /* varint default_index, varint count, count x (varint value, varint length) */ \
  X(GET_VAR, 40)          /* varint n, n bytes of name: -> the variable's value (PUSH_STR FIND_SCOPE GET) */

enum Opcode : std::uint8_t {
#define CORVANE_OPCODE_ENUM(name, number) name = number,
  CORVANE_OPCODES(CORVANE_OPCODE_ENUM)
#undef CORVANE_OPCODE_ENUM
};

#define CORVANE_OPCODE_ONE(name, number) +1
constexpr int OPCODE_COUNT = 0 CORVANE_OPCODES(CORVANE_OPCODE_ONE);
#undef CORVANE_OPCODE_ONE

// Each row's number is its place in the list, so tables indexed by opcode
// can be generated in list order.
constexpr bool opcode_numbers_in_order() {
  int next = 0;
#define CORVANE_OPCODE_CHECK(name, number) \
  if (number != next++) return false;
  CORVANE_OPCODES(CORVANE_OPCODE_CHECK)
#undef CORVANE_OPCODE_CHECK
  return true;
}
static_assert(opcode_numbers_in_order(), "opcode rows must be numbered 0, 1, 2, ... in list order");

// The default index of a switch table without a default clause.
constexpr std::uint32_t SWITCH_NO_DEFAULT = 9999;

// Name of an opcode as the disassembler prints it; "?" outside the table.
const char* opcode_name(int op);

// Header of a unit: byte 0 is BCODE_HDR, then three little-endian u32 words
// measured from byte 1: length - 1, first instruction - 1, line map - 1.
constexpr std::size_t HEADER_WORD_LENGTH = 1;
constexpr std::size_t HEADER_WORD_CODE = 5;
constexpr std::size_t HEADER_WORD_LINES = 9;
constexpr std::size_t HEADER_NAME = 13;

// One compiled text in the engine's code space.
struct CodePart {
  std::uint32_t start;   // absolute offset of the part's first byte
  std::uint8_t* bytes;   // owned by the engine
  std::uint32_t length;
};

// varint_decode, out of line for the run loop: its operands of more than one
// byte are rare, and the loop is faster without the decoder inlined.
int decode_long_operand(const std::uint8_t* src, std::size_t avail, std::uint64_t* out);

std::uint32_t read_u32(const std::uint8_t* p);
void write_u32(std::uint8_t* p, std::uint32_t v);

// ---- the code space of an engine ----------------------------------------------

// The first part whose start + length exceeds the offset, or nullptr when the
// offset is at or past the total code length.
const CodePart* find_part(Engine* e, std::uint32_t offset);
const CodePart* find_part_in(const CodePart* parts, std::size_t count, std::uint32_t offset);
// The file name stored in the part holding the offset, or nullptr.
const char* file_name_of_offset(Engine* e, std::uint32_t offset);
// The source line of an absolute offset (1 when it lies in no part).
int line_of_offset(Engine* e, std::uint32_t offset);
int line_in_part(const CodePart& part, std::uint32_t offset);
// Absolute offset of the first instruction of a part.
std::uint32_t part_code_start(const CodePart& part);
// Appends a finished unit to the engine's code space and takes ownership of
// the bytes (malloc'd; freed with free by the engine's teardown). False when
// the part table cannot grow: the bytes stay the caller's.
bool add_code_part(Engine* e, std::uint8_t* bytes, std::uint32_t length);

}  // namespace corvane

// The compiled-code format: opcode numbers, varint operands, the layout of a
// compiled unit (CodePart) and the lookups that map an absolute code offset
// back to its unit, file name and source line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/varint.h"

namespace corvane {

struct Engine;

// How an instruction's operands follow its opcode byte. Every reader of
// code (run loop, disassembler, debug inspection) takes the layout from here.
enum class Operands : std::uint8_t {
  none,
  jump,        // varint d: a forward jump to the end of the operand + d
  back,        // varint d: the function body starts d bytes before the opcode
  integer,     // varint v, read as signed 64-bit
  text,        // varint n, then n bytes
  token,       // one byte: an operator code (a token kind)
  index_text,  // varint i, then a text
  two_jumps,   // varint b, varint c: break and continue targets, each from the end of its operand
  table,       // varint default_index, varint count, count x (varint case value, varint clause length)
  header,      // 12 header bytes and the file name: the first instruction follows
};

// The instruction list. Opcode numbers are fixed: compiled code and the
// interpreter agree on them. The enum, the names the disassembler prints,
// the operand layouts and the run loop's dispatch table are all generated
// from this one list.
#define CORVANE_OPCODES(X)                                                                     \
  X(NOP, 0, none)              /* also where a block that declares nothing would open a scope */ \
  X(DROP, 1, none)                                                                             \
  X(DUP, 2, none)                                                                              \
  X(SWAP, 3, none)                                                                             \
  X(JMP, 4, jump)                                                                              \
  X(JMP_TRUE, 5, none)         /* never emitted; executing it is an unknown opcode */            \
  X(JMP_NEUTRAL_TRUE, 6, jump) /* v -> v, jump when v is truthy */                               \
  X(JMP_FALSE, 7, jump)        /* v -> ; when falsy push undefined and jump */                   \
  X(JMP_NEUTRAL_FALSE, 8, jump) /* v -> v, jump when v is falsy */                               \
  X(FIND_SCOPE, 9, none)       /* name -> name scope */                                          \
  X(PUSH_SCOPE, 10, none)      /* -> innermost scope */                                          \
  X(PUSH_STR, 11, text)                                                                        \
  X(PUSH_TRUE, 12, none)                                                                       \
  X(PUSH_FALSE, 13, none)                                                                      \
  X(PUSH_INT, 14, integer)                                                                     \
  X(PUSH_DBL, 15, text)        /* decimal text */                                                \
  X(PUSH_NULL, 16, none)                                                                       \
  X(PUSH_UNDEF, 17, none)                                                                      \
  X(PUSH_OBJ, 18, none)                                                                        \
  X(PUSH_ARRAY, 19, none)                                                                      \
  X(PUSH_FUNC, 20, back)                                                                       \
  X(PUSH_THIS, 21, none)                                                                       \
  X(GET, 22, none)             /* key obj -> value */                                            \
  X(CREATE, 23, none)          /* key obj -> */                                                  \
  X(EXPR, 24, token)                                                                           \
  X(APPEND, 25, none)          /* array value -> */                                              \
  X(SET_ARG, 26, index_text)   /* argument i becomes the named variable */                       \
  X(NEW_SCOPE, 27, none)                                                                       \
  X(DEL_SCOPE, 28, none)                                                                       \
  X(CALL, 29, none)                                                                            \
  X(RETURN, 30, none)                                                                          \
  X(LOOP, 31, two_jumps)                                                                       \
  X(BREAK, 32, none)                                                                           \
  X(CONTINUE, 33, none)                                                                        \
  X(SETRETVAL, 34, none)                                                                       \
  X(EXIT, 35, none)                                                                            \
  X(BCODE_HDR, 36, header)                                                                     \
  X(ARGS, 37, none)                                                                            \
  X(FOR_IN_NEXT, 38, none)                                                                     \
  X(SWITCH, 39, table)                                                                         \
  X(GET_VAR, 40, text)         /* the variable's value: PUSH_STR FIND_SCOPE GET in one */

enum Opcode : std::uint8_t {
#define CORVANE_OPCODE_ENUM(name, number, format) name = number,
  CORVANE_OPCODES(CORVANE_OPCODE_ENUM)
#undef CORVANE_OPCODE_ENUM
};

#define CORVANE_OPCODE_ONE(name, number, format) +1
constexpr int OPCODE_COUNT = 0 CORVANE_OPCODES(CORVANE_OPCODE_ONE);
#undef CORVANE_OPCODE_ONE

// Each row's number is its place in the list, so tables indexed by opcode
// can be generated in list order.
constexpr bool opcode_numbers_in_order() {
  int next = 0;
#define CORVANE_OPCODE_CHECK(name, number, format) \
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
// The operand layout of an opcode; none outside the table.
Operands operand_layout(int op);

// One instruction read from code, its operands by its layout. Texts stay
// in the code: text_at is the position of their first byte.
struct Instruction {
  int op = 0;
  Operands layout = Operands::none;
  std::uint32_t at = 0;    // position of the opcode byte
  std::uint32_t next = 0;  // position after the operands (the next instruction, unless it jumps)
  std::uint64_t a = 0;     // jump, back, integer: the value; token: the byte; index_text: i;
                           // two_jumps: b; table: default_index; text: the length
  std::uint64_t b = 0;     // two_jumps: c; table: count; index_text: the text length
  std::uint32_t text_at = 0;
  std::uint32_t table_at = 0;  // table: position of the first (value, length) pair
};
// Reads the instruction at `pos` of code[0..end); false when its operands do
// not fit before `end` (the instruction is then left incomplete).
bool decode_instruction(const std::uint8_t* code, std::uint32_t end, std::uint32_t pos, Instruction* out);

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

// The compiled-code format: opcode numbers, varint operands, the layout of a
// compiled unit (CodePart) and the lookups that map an absolute code offset
// back to its unit, file name and source line.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

struct Engine;

// Opcode numbers are fixed: compiled code and the interpreter agree on them.
enum Opcode : std::uint8_t {
  NOP = 0,
  DROP = 1,
  DUP = 2,
  SWAP = 3,
  JMP = 4,                // varint d: continue at end of operand + d
  JMP_TRUE = 5,           // never emitted; executing it is an unknown opcode
  JMP_NEUTRAL_TRUE = 6,   // varint d: v -> v, jump when v is truthy
  JMP_FALSE = 7,          // varint d: v -> ; when falsy push undefined and jump
  JMP_NEUTRAL_FALSE = 8,  // varint d: v -> v, jump when v is falsy
  FIND_SCOPE = 9,         // name -> name scope
  PUSH_SCOPE = 10,        // -> innermost scope
  PUSH_STR = 11,          // varint n, n bytes
  PUSH_TRUE = 12,
  PUSH_FALSE = 13,
  PUSH_INT = 14,          // varint v (read as signed 64-bit)
  PUSH_DBL = 15,          // varint n, n bytes of decimal text
  PUSH_NULL = 16,
  PUSH_UNDEF = 17,
  PUSH_OBJ = 18,
  PUSH_ARRAY = 19,
  PUSH_FUNC = 20,         // varint d: body starts d bytes before this opcode
  PUSH_THIS = 21,
  GET = 22,               // key obj -> value
  CREATE = 23,            // key obj ->
  EXPR = 24,              // 1 byte operator code (a token kind)
  APPEND = 25,            // array value ->
  SET_ARG = 26,           // varint i, varint n, n bytes of name
  NEW_SCOPE = 27,
  DEL_SCOPE = 28,
  CALL = 29,
  RETURN = 30,
  LOOP = 31,              // varint b, varint c
  BREAK = 32,
  CONTINUE = 33,
  SETRETVAL = 34,
  EXIT = 35,
  BCODE_HDR = 36,         // 12 header bytes and the file name
  ARGS = 37,
  FOR_IN_NEXT = 38,
  SWITCH = 39,            // varint default_index, varint count, count x (varint value, varint length)
};

constexpr int OPCODE_COUNT = 40;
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

// ---- varints ----------------------------------------------------------------

// Number of bytes the encoding of v needs (1..10).
int varint_size(std::uint64_t v);
// Writes v to dst as far as room allows; returns the bytes the value needs.
int varint_encode(std::uint64_t v, std::uint8_t* dst, std::size_t room);
// Reads one varint from at most `avail` bytes. Returns the bytes used, or 0
// when the bytes end or 10 bytes pass without a final byte.
int varint_decode(const std::uint8_t* src, std::size_t avail, std::uint64_t* out);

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

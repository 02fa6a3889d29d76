/*
 * Decodes and locates bytecode. opcode_name and operand_layout look an opcode number up in tables
 * generated from the CORVANE_OPCODES list, and decode_instruction uses that layout to read one
 * instruction's operands, checking every read against end. Code lives in parts laid end to end in
 * one offset space: find_part maps a global offset to its part by binary search, and each part's
 * header gives its file name, where its code starts and its line map. add_code_part appends parts
 * in order, which the search relies on.
 */
#include "engine/bytecode.h"

#include <cstdlib>

#include "engine/engine.h"

namespace corvane {

const char* opcode_name(int op) {
  static const char* const kNames[] = {
#define CORVANE_OPCODE_NAME(name, number, format) #name,
      CORVANE_OPCODES(CORVANE_OPCODE_NAME)
#undef CORVANE_OPCODE_NAME
  };
  // The static_assert keeps the name table the same length as OPCODE_COUNT; any op outside it
  // reads as "?".
  static_assert(sizeof kNames / sizeof *kNames == OPCODE_COUNT);
  return op >= 0 && op < OPCODE_COUNT ? kNames[op] : "?";
}

Operands operand_layout(int op) {
  static constexpr Operands kLayouts[] = {
#define CORVANE_OPCODE_LAYOUT(name, number, format) Operands::format,
      CORVANE_OPCODES(CORVANE_OPCODE_LAYOUT)
#undef CORVANE_OPCODE_LAYOUT
  };
  // An unknown op decodes as having no operands, so decode_instruction steps over it as a single
  // byte.
  return op >= 0 && op < OPCODE_COUNT ? kLayouts[op] : Operands::none;
}

namespace {

bool read_varint(const std::uint8_t* code, std::uint32_t end, std::uint32_t* pos, std::uint64_t* out) {
  // Fails at end or when varint_decode returns 0 (a truncated or malformed varint); pos moves only
  // on success.
  if (*pos >= end) return false;
  int n = varint_decode(code + *pos, end - *pos, out);
  if (!n) return false;
  *pos += static_cast<std::uint32_t>(n);
  return true;
}

bool skip_text(std::uint32_t end, std::uint32_t* pos, std::uint64_t n) {
  // Comparing n with end - *pos rather than pos + n with end avoids 32-bit overflow; this assumes
  // *pos <= end.
  if (n > end - *pos) return false;
  *pos += static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace

bool decode_instruction(const std::uint8_t* code, std::uint32_t end, std::uint32_t pos, Instruction* out) {
  *out = Instruction{};
  if (pos >= end) return false;
  out->at = pos;
  out->op = code[pos++];
  out->layout = operand_layout(out->op);
  bool ok = true;
  switch (out->layout) {
    case Operands::none:
      break;
    case Operands::jump:
    case Operands::back:
    case Operands::integer:
      ok = read_varint(code, end, &pos, &out->a);
      break;
    case Operands::token:
      ok = pos < end;
      if (ok) out->a = code[pos++];
      break;
    case Operands::text:
      ok = read_varint(code, end, &pos, &out->a);
      out->text_at = pos;
      ok = ok && skip_text(end, &pos, out->a);
      break;
    case Operands::index_text:
      ok = read_varint(code, end, &pos, &out->a) && read_varint(code, end, &pos, &out->b);
      out->text_at = pos;
      ok = ok && skip_text(end, &pos, out->b);
      break;
    case Operands::two_jumps:
      ok = read_varint(code, end, &pos, &out->a) && read_varint(code, end, &pos, &out->b);
      break;
    case Operands::table: {
      ok = read_varint(code, end, &pos, &out->a) && read_varint(code, end, &pos, &out->b);
      out->table_at = pos;
      std::uint64_t value = 0, length = 0;
      // A table holds b pairs of (value, length) varints; they are read only to check they fit and
      // to find next, and table_at records where they start.
      for (std::uint64_t i = 0; ok && i < out->b; ++i)
        ok = read_varint(code, end, &pos, &value) && read_varint(code, end, &pos, &length);
      break;
    }
    case Operands::header:
      // The header needs 12 bytes after its opcode; next is then the first code byte after the
      // header, as in part_code_start. For example, at 0 with a code word of 40 gives next 41. The
      // check pos > at catches a wrapped sum.
      ok = pos + 12 <= end;
      if (ok) pos = out->at + read_u32(code + out->at + HEADER_WORD_CODE) + 1;
      ok = ok && pos <= end && pos > out->at;
      break;
  }
  out->next = pos;
  return ok;
}

std::uint32_t read_u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void write_u32(std::uint8_t* p, std::uint32_t v) {
  p[0] = v & 0xff;
  p[1] = (v >> 8) & 0xff;
  p[2] = (v >> 16) & 0xff;
  p[3] = (v >> 24) & 0xff;
}

const CodePart* find_part_in(const CodePart* parts, std::size_t count, std::uint32_t offset) {
  // Parts lie end to end in order, so a binary search finds the holder.
  std::size_t lo = 0, hi = count;
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    // Widened to 64 bits so start + length cannot wrap. The search finds the first part ending
    // after offset, and an offset past every part gives null.
    if (static_cast<std::uint64_t>(parts[mid].start) + parts[mid].length > offset)
      hi = mid;
    else
      lo = mid + 1;
  }
  if (lo == count) return nullptr;
  return &parts[lo];
}

const CodePart* find_part(Engine* e, std::uint32_t offset) {
  return find_part_in(e->code.parts.data(), e->code.parts.size(), offset);
}

const char* file_name_of_offset(Engine* e, std::uint32_t offset) {
  const CodePart* part = find_part(e, offset);
  if (!part || part->length <= HEADER_NAME) return nullptr;
  return reinterpret_cast<const char*>(part->bytes + HEADER_NAME);
}

std::uint32_t part_code_start(const CodePart& part) {
  return part.start + read_u32(part.bytes + HEADER_WORD_CODE) + 1;
}

int line_in_part(const CodePart& part, std::uint32_t offset) {
  if (part.length < HEADER_NAME) return 1;
  // r is the offset counted from the first code byte of the part.
  std::int64_t r = static_cast<std::int64_t>(offset) - part.start -
                   read_u32(part.bytes + HEADER_WORD_CODE) - 1;
  // The line map sits one byte past its header word; its first varint is its byte size, clipped to
  // the bytes the part really has.
  std::uint64_t map = static_cast<std::uint64_t>(read_u32(part.bytes + HEADER_WORD_LINES)) + 1;
  if (map >= part.length) return 1;
  const std::uint8_t* p = part.bytes + map;
  std::size_t avail = part.length - map;
  std::uint64_t size = 0;
  int used = varint_decode(p, avail, &size);
  if (!used) return 1;
  p += used;
  avail -= used;
  if (size < avail) avail = size;
  int line = 1;
  while (avail > 0) {
    std::uint64_t at = 0, l = 0;
    int a = varint_decode(p, avail, &at);
    if (!a) break;
    int b = varint_decode(p + a, avail - a, &l);
    if (!b) break;
    // Entries are (code offset, line) pairs taken in order; an entry counts only when its offset
    // is below r. With (0,1),(10,3): r=12 gives 3, r=10 gives 1.
    if (static_cast<std::int64_t>(at) >= r) break;
    line = static_cast<int>(l);
    p += a + b;
    avail -= a + b;
  }
  return line;
}

int line_of_offset(Engine* e, std::uint32_t offset) {
  const CodePart* part = find_part(e, offset);
  return part ? line_in_part(*part, offset) : 1;
}

bool add_code_part(Engine* e, std::uint8_t* bytes, std::uint32_t length) {
  // A new part starts at the current total length, so parts stay end to end; the length grows only
  // when the push succeeds.
  CodePart part{e->code.length, bytes, length};
  if (!e->code.parts.push(e, part)) return false;
  e->code.length += length;
  return true;
}

}  // namespace corvane

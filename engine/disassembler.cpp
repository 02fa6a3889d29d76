/*
 * Turns compiled parts into text listings. disassemble and disassemble_part find a part by
 * absolute offset and read two header words that place its first instruction and its line map.
 * They pass the clipped range to list, which decodes one instruction at a time and formats its
 * operands according to their layout. disassemble_part also adds a summary line and the decoded
 * line map. Both return an empty string when no part holds the offset or its header words are
 * inconsistent.
 */
#include "engine/disassembler.h"

#include <cstdio>

#include "engine/bytecode.h"
#include "engine/engine.h"
#include "engine/lexer.h"

namespace corvane {

namespace {

// Quote and backslash get a backslash, bytes 32 to 126 stay as they are, and every other byte
// becomes an uppercase hex escape: a newline is \x0A.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 32 && c < 127) {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out + "\"";
}

// Lists instructions at part-relative positions [from, to); offsets printed
// relative to `base` (the first instruction).
std::string list(const CodePart& part, std::uint32_t from, std::uint32_t to, std::uint32_t base) {
  std::string out;
  char buf[96];
  const std::uint8_t* code = part.bytes;
  for (std::uint32_t pos = from; pos < to;) {
    Instruction ins;
    // Decoding is bounded by `to`, so an instruction whose operands run past the range is not ok;
    // it is still printed, marked truncated, and the listing stops there.
    const bool ok = decode_instruction(code, to, pos, &ins);
    const int op = ins.op;
    std::string line;
    // An opcode past the name table is shown as "?" with its number instead of being looked up.
    if (op >= OPCODE_COUNT) {
      std::snprintf(buf, sizeof buf, "%u: ? %d", pos - base, op);
    } else {
      std::snprintf(buf, sizeof buf, "%u: %s", pos - base, opcode_name(op));
    }
    line = buf;
    // A jump's distance counts from the end of its own operand.
    auto jump = [&](std::uint64_t d, std::uint32_t operand_end) {
      // Example: an operand ending at part position 20, with base 10 and d = 5, prints " 5 ->15".
      std::snprintf(buf, sizeof buf, " %llu ->%llu", static_cast<unsigned long long>(d),
                    static_cast<unsigned long long>(operand_end - base + d));
      line += buf;
    };
    auto text = [&](std::uint64_t n) {
      return quoted(std::string(reinterpret_cast<const char*>(code + ins.text_at), static_cast<std::size_t>(n)));
    };
    if (ok) {
      switch (ins.layout) {
        case Operands::none:
        case Operands::header:
          break;
        case Operands::jump:
          jump(ins.a, ins.next);
          break;
        case Operands::text:
          line += " " + text(ins.a);
          break;
        case Operands::integer:
          line += " " + std::to_string(static_cast<std::int64_t>(ins.a));
          break;
        case Operands::back:
          // A back jump counts from the instruction's own position: pos 30, base 10 and a 5 give
          // "->15". The signed arithmetic lets a target before base print as negative.
          std::snprintf(buf, sizeof buf, " %llu ->%lld", static_cast<unsigned long long>(ins.a),
                        static_cast<long long>(pos) - static_cast<long long>(base) - static_cast<long long>(ins.a));
          line += buf;
          break;
        case Operands::token:
          line += " ";
          line += token_name(static_cast<int>(ins.a));
          break;
        case Operands::index_text:
          line += " " + std::to_string(ins.a) + " " + text(ins.b);
          break;
        case Operands::two_jumps: {
          // b counts from the end of its operand, c from the end of its own.
          std::uint64_t b = 0;
          // The first operand's end is found by decoding again the varint after the one-byte
          // opcode; the second jump uses ins.next.
          std::uint32_t after_b = pos + 1 + static_cast<std::uint32_t>(varint_decode(code + pos + 1, to - pos - 1, &b));
          jump(ins.a, after_b);
          jump(ins.b, ins.next);
          break;
        }
        case Operands::table: {
          line += " default=" + std::to_string(ins.a) + " count=" + std::to_string(ins.b);
          // Each entry is two varints, a value and a length, read in turn from table_at.
          std::uint32_t p = ins.table_at;
          for (std::uint64_t i = 0; i < ins.b; ++i) {
            std::uint64_t v = 0, len = 0;
            p += static_cast<std::uint32_t>(varint_decode(code + p, to - p, &v));
            p += static_cast<std::uint32_t>(varint_decode(code + p, to - p, &len));
            // Going through 32 bits makes a stored 0xFFFFFFFF print as -1.
            line += " [" + std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(v))) + ":" +
                    std::to_string(len) + "]";
          }
          break;
        }
      }
    }
    if (!ok) {
      out += line + " <truncated>\n";
      break;
    }
    out += line + "\n";
    pos = ins.next;
  }
  return out;
}

}  // namespace

std::string disassemble(Engine* e, std::uint32_t start, std::uint32_t end) {
  const CodePart* part = find_part(e, start);
  if (!part) return {};
  // Each header word is one less than the part-relative position it marks, so both get +1.
  std::uint32_t first = read_u32(part->bytes + HEADER_WORD_CODE) + 1;
  std::uint32_t lines = read_u32(part->bytes + HEADER_WORD_LINES) + 1;
  // A line map past the part's end, or code that starts after the line map, yields an empty
  // listing.
  if (lines > part->length || first > lines) return {};
  std::uint32_t from = start - part->start;
  if (from < first) from = first;
  // An end at or below the part's start gives 0, which makes the range empty.
  std::uint32_t to = end > part->start ? end - part->start : 0;
  if (to > lines) to = lines;
  if (from >= to) return {};
  return list(*part, from, to, first);
}

std::string disassemble_part(Engine* e, std::uint32_t part_start) {
  const CodePart* part = find_part(e, part_start);
  if (!part) return {};
  std::uint32_t first = read_u32(part->bytes + HEADER_WORD_CODE) + 1;
  std::uint32_t lines = read_u32(part->bytes + HEADER_WORD_LINES) + 1;
  if (lines > part->length || first > lines) return {};
  std::string out = "; file " + std::string(file_name_of_offset(e, part->start)) + ", part at " +
                    std::to_string(part->start) + ", " + std::to_string(part->length) +
                    " bytes, code at " + std::to_string(first) + "\n";
  out += list(*part, first, lines, first);
  // The line map: pairs of (code offset, line).
  std::uint64_t size = 0;
  // The map begins with its byte count; when that count fails to decode, only "; lines" is
  // written.
  int n = varint_decode(part->bytes + lines, part->length - lines, &size);
  out += "; lines";
  if (n) {
    std::uint32_t pos = lines + static_cast<std::uint32_t>(n);
    std::uint32_t end = part->length;
    // The stated size is clipped to the bytes left in the part.
    if (size < end - pos) end = pos + static_cast<std::uint32_t>(size);
    std::uint64_t off = 0, line = 0;
    while (pos < end) {
      int a = varint_decode(part->bytes + pos, end - pos, &off);
      int b = a ? varint_decode(part->bytes + pos + a, end - pos - a, &line) : 0;
      // The map ends at the first pair where either varint fails to decode.
      if (!b) break;
      pos += static_cast<std::uint32_t>(a + b);
      out += " " + std::to_string(off) + ":" + std::to_string(line);
    }
  }
  return out + "\n";
}

}  // namespace corvane

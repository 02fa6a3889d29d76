#include "engine/disassembler.h"

#include <cstdio>

#include "engine/bytecode.h"
#include "engine/engine.h"
#include "engine/lexer.h"

namespace corvane {

namespace {

// Reads operands of one instruction, never past the end of the instructions.
struct Reader {
  const std::uint8_t* p;
  std::uint32_t pos;
  std::uint32_t end;
  bool ok = true;

  std::uint64_t varint() {
    std::uint64_t v = 0;
    int n = ok && pos < end ? varint_decode(p + pos, end - pos, &v) : 0;
    if (!n) {
      ok = false;
      return 0;
    }
    pos += static_cast<std::uint32_t>(n);
    return v;
  }
  std::string bytes(std::uint64_t n) {
    if (!ok || n > end - pos) {
      ok = false;
      return {};
    }
    std::string s(reinterpret_cast<const char*>(p + pos), static_cast<std::size_t>(n));
    pos += static_cast<std::uint32_t>(n);
    return s;
  }
};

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
  Reader r{part.bytes, from, to};
  while (r.pos < to) {
    std::uint32_t at = r.pos;
    int op = part.bytes[r.pos++];
    std::snprintf(buf, sizeof buf, "%u: %s", at - base, opcode_name(op));
    std::string line = buf;
    if (op >= OPCODE_COUNT) {
      std::snprintf(buf, sizeof buf, "? %d", op);
      line = std::to_string(at - base) + ": " + buf;
    }
    auto jump = [&](std::uint64_t d) {
      std::snprintf(buf, sizeof buf, " %llu ->%llu", static_cast<unsigned long long>(d),
                    static_cast<unsigned long long>(r.pos - base + d));
      line += buf;
    };
    switch (op) {
      case JMP: case JMP_NEUTRAL_TRUE: case JMP_FALSE: case JMP_NEUTRAL_FALSE:
        jump(r.varint());
        break;
      case PUSH_STR:
      case PUSH_DBL:
      case GET_VAR:
        line += " " + quoted(r.bytes(r.varint()));
        break;
      case PUSH_INT:
        line += " " + std::to_string(static_cast<std::int64_t>(r.varint()));
        break;
      case PUSH_FUNC: {
        std::uint64_t d = r.varint();
        std::snprintf(buf, sizeof buf, " %llu ->%lld", static_cast<unsigned long long>(d),
                      static_cast<long long>(at) - static_cast<long long>(base) - static_cast<long long>(d));
        line += buf;
        break;
      }
      case EXPR:
        if (r.pos < to) {
          line += " ";
          line += token_name(part.bytes[r.pos++]);
        } else {
          r.ok = false;
        }
        break;
      case SET_ARG: {
        std::uint64_t i = r.varint();
        line += " " + std::to_string(i) + " " + quoted(r.bytes(r.varint()));
        break;
      }
      case LOOP: {
        jump(r.varint());
        jump(r.varint());
        break;
      }
      case SWITCH: {
        std::uint64_t def = r.varint();
        std::uint64_t count = r.varint();
        line += " default=" + std::to_string(def) + " count=" + std::to_string(count);
        for (std::uint64_t i = 0; i < count && r.ok; ++i) {
          std::int32_t v = static_cast<std::int32_t>(static_cast<std::uint32_t>(r.varint()));
          std::uint64_t len = r.varint();
          line += " [" + std::to_string(v) + ":" + std::to_string(len) + "]";
        }
        break;
      }
      default:
        break;
    }
    if (!r.ok) {
      out += line + " <truncated>\n";
      break;
    }
    out += line + "\n";
  }
  return out;
}

}  // namespace

std::string disassemble(Engine* e, std::uint32_t start, std::uint32_t end) {
  const CodePart* part = find_part(e, start);
  if (!part) return {};
  std::uint32_t first = read_u32(part->bytes + HEADER_WORD_CODE) + 1;
  std::uint32_t lines = read_u32(part->bytes + HEADER_WORD_LINES) + 1;
  if (lines > part->length || first > lines) return {};
  std::uint32_t from = start - part->start;
  if (from < first) from = first;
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
  int n = varint_decode(part->bytes + lines, part->length - lines, &size);
  out += "; lines";
  if (n) {
    Reader r{part->bytes, lines + n, part->length};
    if (size < r.end - r.pos) r.end = r.pos + static_cast<std::uint32_t>(size);
    while (r.pos < r.end && r.ok) {
      std::uint64_t off = r.varint();
      std::uint64_t line = r.varint();
      if (r.ok) out += " " + std::to_string(off) + ":" + std::to_string(line);
    }
  }
  return out + "\n";
}

}  // namespace corvane

// Single-pass recursive-descent compiler: statements and expressions are
// turned into bytecode as they are recognised, with no syntax tree. Forward
// jumps are written as one placeholder byte and widened in place when patched.
// This file holds the emission helpers and the compile operation itself.
#include "engine/compiler.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/api.h"
#include "engine/bytecode.h"
#include "engine/compiler_state.h"
#include "engine/corvane_assert.h"
#include "engine/engine.h"
#include "engine/lexer.h"

namespace corvane {

namespace compile_detail {

// ---- error reports ---------------------------------------------------------------

// "parse error at line %d: [%.*s]" with up to 10 bytes from the current token.
int parse_error(CompileState* s) {
  const Token& t = s->lx.current;
  int n = 0;
  if (t.kind != TK_END && t.text && t.text < s->lx.end)
    n = static_cast<int>(std::min<std::ptrdiff_t>(10, s->lx.end - t.text));
  replace_error(s->e, SYNTAX_ERROR, "parse error at line %d: [%.*s]", s->lx.line, n, n ? t.text : "");
  return FAIL;
}

// The report of a nesting deeper than the limit.
int stack_overflow(CompileState* s) {
  s->overflowed = true;
  replace_error(s->e, SYNTAX_ERROR, "parser stack overflow");
  return FAIL;
}

bool cancel_requested(const CompileState* s) {
  const std::atomic<bool>* cancel = s->e->host.cancel;
  return cancel && cancel->load(std::memory_order_relaxed);
}

// Enters one nesting step; fails past the limit.
bool enter(CompileState* s) {
  if (++s->depth > MAX_PARSE_DEPTH) {
    --s->depth;
    stack_overflow(s);
    return false;
  }
  return true;
}
void leave(CompileState* s) { --s->depth; }

// ---- emission ----------------------------------------------------------------------

// Moves the line pairs at or after `from` (code offsets relative to the
// first instruction) up by n, leaving alone the pairs at index < keep.
void shift_lines(CompileState* s, std::uint32_t from, std::uint32_t n, std::size_t keep) {
  std::vector<LinePair>& v = *s->lines;
  for (std::size_t i = v.size(); i > keep && v[i - 1].offset >= from; --i) v[i - 1].offset += n;
}

// Returns the index just past the pair it recorded, or 0 when none.
std::size_t record_line(CompileState* s) {
  int line = s->forced_line ? s->forced_line : s->lx.line;
  if (line == s->last_line) return 0;
  s->last_line = line;
  std::uint32_t rel = s->wpos - s->code_start;
  std::vector<LinePair>& v = *s->lines;
  // While code is inserted before older code (the `for` update), the older
  // pairs lie behind the insertion point; the new pair goes before them.
  std::size_t i = v.size();
  while (i > 0 && v[i - 1].offset >= rel) --i;
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(i), LinePair{rel, line});
  return i + 1;
}

void emit_op_of_line(CompileState* s, std::uint8_t op, int line) {
  int saved = s->forced_line;
  s->forced_line = line;
  emit_op(s, op);
  s->forced_line = saved;
}

// Inserts bytes at `at` and moves the line pairs behind them (except those
// before index `keep`); false when memory runs out.
bool insert_code(CompileState* s, std::uint32_t at, const void* bytes, std::uint32_t n, std::size_t keep) {
  if (n == 0) return true;
  bool appending = at == s->code->size();
  if (!s->code->insert(s->e, at, static_cast<const std::uint8_t*>(bytes), n)) {
    *s->out_of_memory = true;
    return false;
  }
  if (!appending) shift_lines(s, at - s->code_start, n, keep);
  return true;
}

// Inserts bytes at the write position and advances it; records the line first.
void emit_bytes(CompileState* s, const void* bytes, std::uint32_t n) {
  std::size_t keep = record_line(s);
  PodStack<std::uint8_t>* code = s->code;
  if (s->wpos == code->size() && code->capacity() - code->size() >= n) {
    // The common case: appending with room to spare.
    const std::uint8_t* src = static_cast<const std::uint8_t*>(bytes);
    std::uint8_t* dst = code->extend(n);
    if (n <= 8) {
      for (std::uint32_t i = 0; i < n; ++i) dst[i] = src[i];
    } else {
      std::memcpy(dst, src, n);
    }
    s->wpos += n;
    return;
  }
  if (insert_code(s, s->wpos, bytes, n, keep)) s->wpos += n;
}

// One opcode or one-byte operand.
void emit_op(CompileState* s, std::uint8_t byte) { emit_bytes(s, &byte, 1); }

// An unsigned varint operand.
void emit_varint(CompileState* s, std::uint64_t v) {
  std::uint8_t buf[10];
  int n = varint_encode(v, buf, sizeof buf);
  emit_bytes(s, buf, static_cast<std::uint32_t>(n));
}

// varint(length) and the bytes, without terminator.
void emit_string(CompileState* s, const char* bytes, std::size_t length) {
  emit_varint(s, length);
  emit_bytes(s, bytes, static_cast<std::uint32_t>(length));
}

// EXPR with its operator code.
void emit_expr(CompileState* s, int op) {
  emit_op(s, EXPR);
  emit_op(s, static_cast<std::uint8_t>(op));
}

// One zero byte standing for a forward distance; returns its offset.
std::uint32_t emit_placeholder(CompileState* s) {
  std::uint32_t at = s->wpos;
  emit_op(s, 0);
  return at;
}

// Replaces the placeholder byte at `at` with varint(distance); returns how
// many bytes the code after it moved up.
std::uint32_t patch_distance(CompileState* s, std::uint32_t at, std::uint64_t distance) {
  std::uint8_t buf[10];
  int n = varint_encode(distance, buf, sizeof buf);
  std::uint32_t growth = static_cast<std::uint32_t>(n - 1);
  // Code after a jump target is where two ways meet: no single reference.
  s->reference_end = CompileState::NO_REFERENCE;
  if (growth && !insert_code(s, at + 1, nullptr, growth, 0)) return 0;
  if (at + n <= s->code->size()) std::memcpy(s->code->data() + at, buf, n);
  if (s->wpos >= at) s->wpos += growth;
  return growth;
}

// Patches the placeholder at `at` to jump to `target`.
std::uint32_t patch_to(CompileState* s, std::uint32_t at, std::uint32_t target) {
  // Jumps only go forward, from a placeholder not patched yet.
  CORVANE_ASSERT(*s->out_of_memory || (target > at && at < s->code->size() && (*s->code)[at] == 0));
  return patch_distance(s, at, target - at - 1);
}

// Removes code [from, to) written by an abandoned attempt, with its line pairs.
void erase_code(CompileState* s, std::uint32_t from, std::uint32_t to) {
  if (to <= from) return;
  s->reference_end = CompileState::NO_REFERENCE;
  PodStack<std::uint8_t>* b = s->code;
  std::memmove(b->data() + from, b->data() + to, b->size() - to);
  b->truncate(b->size() - (to - from));
  std::uint32_t rf = from - s->code_start, rt = to - s->code_start;
  std::vector<LinePair>& v = *s->lines;
  auto first = std::lower_bound(v.begin(), v.end(), rf,
                                [](const LinePair& p, std::uint32_t o) { return p.offset < o; });
  auto last = std::lower_bound(first, v.end(), rt,
                               [](const LinePair& p, std::uint32_t o) { return p.offset < o; });
  for (auto it = last; it != v.end(); ++it) it->offset -= rt - rf;
  v.erase(first, last);
}


// PUSH_STR with a name as written in the source.
void emit_push_name(CompileState* s, const Token& name) {
  emit_op(s, PUSH_STR);
  emit_string(s, name.text, static_cast<std::size_t>(name.length));
}


}  // namespace compile_detail

using namespace compile_detail;

namespace {

// A little-endian u32 of the unit header.
void put_header_word(PodStack<std::uint8_t>* code, std::size_t at, std::uint32_t v) { write_u32(code->data() + at, v); }

}  // namespace

int compile_script(Engine* e, const char* file_name, const char* text, std::size_t length) {
  return compile_script(e, file_name, text, length, nullptr);
}

int compile_script(Engine* e, const char* file_name, const char* text, std::size_t length, CompileStop* stop) {
  if (!file_name) file_name = "";
  if (!text) length = 0;
  PodStack<std::uint8_t>* code = &e->code.building;
  code->release(e);
  std::vector<LinePair> lines;
  bool out_of_memory = false;
  FailedExpressions failed;

  CompileState s;
  lexer_init(&s.lx, text ? text : "", length);
  s.name = file_name;
  s.e = e;
  s.code = code;
  s.lines = &lines;
  s.out_of_memory = &out_of_memory;
  s.failed = &failed;

  // Code is typically a little larger than its text; reserving that much up
  // front spares the copies of repeated growth (untouched pages cost nothing).
  std::uint64_t reserve = std::uint64_t{s.lx.end > s.lx.source ? static_cast<std::uint64_t>(s.lx.end - s.lx.source) : 0};
  reserve = reserve + reserve / 2 + 256 + std::strlen(file_name);
  code->set_capacity(e, reserve);
  std::uint8_t header[1 + 12] = {BCODE_HDR};
  const auto* name_bytes = reinterpret_cast<const std::uint8_t*>(file_name);
  if (!code->append(e, header, sizeof header) ||
      !code->append(e, name_bytes, static_cast<std::uint32_t>(std::strlen(file_name) + 1)))
    out_of_memory = true;
  s.code_start = s.wpos = code->size();

  int r = out_of_memory ? FAIL : parse_statement_list(&s, TK_END);
  if (r == OK) emit_op_of_line(&s, EXIT, s.last_line);

  if (r == OK && !out_of_memory) {
    std::uint32_t code_end = code->size();
    std::vector<std::uint8_t> map;
    std::uint8_t buf[10];
    for (const LinePair& p : lines) {
      map.insert(map.end(), buf, buf + varint_encode(p.offset, buf, sizeof buf));
      map.insert(map.end(), buf, buf + varint_encode(static_cast<std::uint64_t>(p.line), buf, sizeof buf));
    }
    int n = varint_encode(map.size(), buf, sizeof buf);
    if (!code->append(e, buf, static_cast<std::uint32_t>(n)) ||
        !code->append(e, map.data(), static_cast<std::uint32_t>(map.size())))
      out_of_memory = true;
    put_header_word(code, HEADER_WORD_LENGTH, code->size() - 1);
    put_header_word(code, HEADER_WORD_CODE, s.code_start - 1);
    put_header_word(code, HEADER_WORD_LINES, code_end - 1);
  }
  if (out_of_memory) {
    code->release(e);
    return replace_error(e, OUT_OF_MEMORY, "Out of memory!");
  }
  if (r != OK) {
    code->release(e);
    // Enclosing blocks replace the report; a stop is still a stop.
    if (cancel_requested(&s)) return replace_error(e, USER_CANCELED, "User canceled");
    if (stop) {
      // A failure leaves the lexer at the token it reported.
      const char* at = s.lx.current.text;
      stop->line = s.lx.line;
      stop->offset = at && at >= s.lx.source && at <= s.lx.end ? static_cast<std::size_t>(at - s.lx.source) : 0;
    }
    return r;
  }
  code->set_capacity(e, code->size());
  if (!add_code_part(e, code->data(), code->size())) {
    code->release(e);
    return replace_error(e, OUT_OF_MEMORY, "Out of memory!");
  }
  // The bytes now belong to the part table.
  code->take();
  return OK;
}

}  // namespace corvane

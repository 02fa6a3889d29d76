// Single-pass recursive-descent compiler: statements and expressions are
// turned into bytecode as they are recognised, with no syntax tree. Forward
// jumps are written as one placeholder byte and widened in place when patched.
#include "engine/compiler.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#include "engine/api.h"
#include "engine/bytecode.h"
#include "engine/engine.h"
#include "engine/lexer.h"

namespace corvane {

namespace {

constexpr int OK = 0;
constexpr int FAIL = SYNTAX_ERROR;

struct LinePair {
  std::uint32_t offset;  // relative to the first instruction
  int line;
};

// One compilation. A plain value: the tentative `return` expression saves it
// by copying and restores it by copying back.
struct CompileState {
  Lexer lx;
  const char* name = "";
  Engine* e = nullptr;
  GrowBuffer* code = nullptr;
  std::uint32_t code_start = 0;
  std::uint32_t wpos = 0;
  int depth = 0;
  // Kept sorted by offset, also while code is inserted before older code, so
  // insertions can correct the pairs behind them.
  std::vector<LinePair>* lines = nullptr;
  int last_line = 1;
  bool* out_of_memory = nullptr;
};

// ---- error reports ---------------------------------------------------------------

int parse_error(CompileState* s) {
  const Token& t = s->lx.current;
  int n = 0;
  if (t.kind != TK_END && t.text && t.text < s->lx.end)
    n = static_cast<int>(std::min<std::ptrdiff_t>(10, s->lx.end - t.text));
  replace_error(s->e, SYNTAX_ERROR, "parse error at line %d: [%.*s]", s->lx.line, n, n ? t.text : "");
  return FAIL;
}

int stack_overflow(CompileState* s) {
  replace_error(s->e, SYNTAX_ERROR, "parser stack overflow");
  return FAIL;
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
  if (s->lx.line <= s->last_line) return 0;
  s->last_line = s->lx.line;
  std::uint32_t rel = s->wpos - s->code_start;
  std::vector<LinePair>& v = *s->lines;
  // While code is inserted before older code (the `for` update), the older
  // pairs lie behind the insertion point; the new pair goes before them.
  std::size_t i = v.size();
  while (i > 0 && v[i - 1].offset >= rel) --i;
  v.insert(v.begin() + static_cast<std::ptrdiff_t>(i), LinePair{rel, s->lx.line});
  return i + 1;
}

bool insert_code(CompileState* s, std::uint32_t at, const void* bytes, std::uint32_t n, std::size_t keep) {
  if (n == 0) return true;
  bool appending = at == s->code->length;
  GrowBuffer* code = s->code;
  // Grow geometrically: compiling a large text must stay linear.
  if (std::uint64_t{code->length} + n > code->capacity) {
    std::uint64_t want = std::max<std::uint64_t>(std::uint64_t{code->capacity} * 2, std::uint64_t{code->length} + n);
    if (want > UINT32_MAX) want = std::uint64_t{code->length} + n;
    if (want <= UINT32_MAX) gb_resize(code, static_cast<std::uint32_t>(want));
  }
  if (gb_insert(code, at, bytes, n) != n) {
    *s->out_of_memory = true;
    return false;
  }
  if (!appending) shift_lines(s, at - s->code_start, n, keep);
  return true;
}

void emit_bytes(CompileState* s, const void* bytes, std::uint32_t n) {
  std::size_t keep = record_line(s);
  GrowBuffer* code = s->code;
  if (s->wpos == code->length && code->capacity - code->length >= n) {
    // The common case: appending with room to spare.
    const std::uint8_t* src = static_cast<const std::uint8_t*>(bytes);
    std::uint8_t* dst = code->data + code->length;
    if (n <= 8) {
      for (std::uint32_t i = 0; i < n; ++i) dst[i] = src[i];
    } else {
      std::memcpy(dst, src, n);
    }
    code->length += n;
    s->wpos += n;
    return;
  }
  if (insert_code(s, s->wpos, bytes, n, keep)) s->wpos += n;
}

void emit_op(CompileState* s, std::uint8_t byte) { emit_bytes(s, &byte, 1); }

void emit_varint(CompileState* s, std::uint64_t v) {
  std::uint8_t buf[10];
  int n = varint_encode(v, buf, sizeof buf);
  emit_bytes(s, buf, static_cast<std::uint32_t>(n));
}

void emit_string(CompileState* s, const char* bytes, std::size_t length) {
  emit_varint(s, length);
  emit_bytes(s, bytes, static_cast<std::uint32_t>(length));
}

void emit_expr(CompileState* s, int op) {
  emit_op(s, EXPR);
  emit_op(s, static_cast<std::uint8_t>(op));
}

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
  if (growth && !insert_code(s, at + 1, nullptr, growth, 0)) return 0;
  if (at + n <= s->code->length) std::memcpy(s->code->data + at, buf, n);
  if (s->wpos >= at) s->wpos += growth;
  return growth;
}

// Patches the placeholder at `at` to jump to `target`.
std::uint32_t patch_to(CompileState* s, std::uint32_t at, std::uint32_t target) {
  return patch_distance(s, at, target - at - 1);
}

// Removes code [from, to) written by an abandoned attempt, with its line pairs.
void erase_code(CompileState* s, std::uint32_t from, std::uint32_t to) {
  if (to <= from) return;
  GrowBuffer* b = s->code;
  std::memmove(b->data + from, b->data + to, b->length - to);
  b->length -= to - from;
  std::uint32_t rf = from - s->code_start, rt = to - s->code_start;
  std::vector<LinePair>& v = *s->lines;
  auto first = std::lower_bound(v.begin(), v.end(), rf,
                                [](const LinePair& p, std::uint32_t o) { return p.offset < o; });
  auto last = std::lower_bound(first, v.end(), rt,
                               [](const LinePair& p, std::uint32_t o) { return p.offset < o; });
  for (auto it = last; it != v.end(); ++it) it->offset -= rt - rf;
  v.erase(first, last);
}

// ---- token classes -------------------------------------------------------------------

bool is_assign_op(int k) {
  switch (k) {
    case TK_ASSIGN: case TK_PLUS_ASSIGN: case TK_MINUS_ASSIGN: case TK_STAR_ASSIGN:
    case TK_SLASH_ASSIGN: case TK_PERCENT_ASSIGN: case TK_SHL_ASSIGN: case TK_SHR_ASSIGN:
    case TK_USHR_ASSIGN: case TK_AMP_ASSIGN: case TK_CARET_ASSIGN: case TK_PIPE_ASSIGN:
      return true;
    default:
      return false;
  }
}

bool is_prefix_op(int k) {
  switch (k) {
    case TK_BANG: case TK_TILDE: case TK_INC: case TK_DEC: case TK_TYPEOF: case TK_MINUS: case TK_PLUS:
      return true;
    default:
      return false;
  }
}

// Whether an access is followed by another member access or call, so that it
// is not the last link of a reference chain.
bool continues_member(int k) { return k == TK_DOT || k == TK_LBRACKET || k == TK_LPAREN; }

// A reference (key and object) is left instead of a value when the access is
// changed by what follows, or is the operand of a prefix ++/--.
bool wants_reference(int next_kind, bool prefix_operand) {
  if (is_assign_op(next_kind) || next_kind == TK_INC || next_kind == TK_DEC) return true;
  return prefix_operand && !continues_member(next_kind);
}

int cur(const CompileState* s) { return s->lx.current.kind; }
int advance(CompileState* s) { return next_token(&s->lx); }

// ---- number literals ------------------------------------------------------------------

locale_t c_locale() {
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

// The value of a number token; `exact` receives the integer when the token is
// a hexadecimal literal below 2^63 (exact even where a double is not).
double number_value(const Token& t) {
  const char* p = t.text;
  int n = t.length;
  if (n > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    double d = 0;
    for (int i = 2; i < n; ++i) {
      char c = p[i];
      int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      d = d * 16 + v;
    }
    return d;
  }
  char small[64];
  std::string big;
  const char* z;
  if (n < static_cast<int>(sizeof small)) {
    std::memcpy(small, p, n);
    small[n] = 0;
    z = small;
  } else {
    big.assign(p, n);
    z = big.c_str();
  }
  return strtod_l(z, nullptr, c_locale());
}

std::uint64_t hex_integer(const Token& t) {
  std::uint64_t v = 0;
  for (int i = 2; i < t.length; ++i) {
    char c = t.text[i];
    v = v * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return v;
}

constexpr double TWO_POW_63 = 9223372036854775808.0;

void emit_number(CompileState* s, const Token& t) {
  double d = number_value(t);
  bool hex = t.length > 1 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X');
  if (std::isfinite(d) && d < TWO_POW_63 && d == std::floor(d)) {
    emit_op(s, PUSH_INT);
    // Hexadecimal text is exact as an integer; a double might have rounded it.
    emit_varint(s, hex ? hex_integer(t) : static_cast<std::uint64_t>(static_cast<std::int64_t>(d)));
    return;
  }
  emit_op(s, PUSH_DBL);
  if (!hex) {
    emit_string(s, t.text, static_cast<std::size_t>(t.length));
  } else {
    // Hexadecimal integers of 2^63 and more: their value as decimal text.
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.17g", d);
    emit_string(s, buf, static_cast<std::size_t>(n));
  }
}

// ---- statements ----------------------------------------------------------------------

int parse_statement(CompileState* s);
int parse_expression(CompileState* s);
int parse_function_literal(CompileState* s);

int parse_statement_list(CompileState* s, int terminator) {
  advance(s);
  bool first = true;
  while (cur(s) != TK_END && cur(s) != terminator) {
    if (!first) emit_op(s, DROP);
    first = false;
    if (int r = parse_statement(s)) return r;
    while (cur(s) == TK_SEMICOLON) advance(s);
  }
  if (first) emit_op(s, PUSH_UNDEF);
  return OK;
}

int parse_block(CompileState* s, bool with_scope) {
  if (!enter(s)) return FAIL;
  if (with_scope) emit_op(s, NEW_SCOPE);
  int r = parse_statement_list(s, TK_RBRACE);
  if (cur(s) != TK_RBRACE) return parse_error(s);  // replaces an inner report
  advance(s);
  if (r) return r;
  if (with_scope) emit_op(s, DEL_SCOPE);
  leave(s);
  return OK;
}

// Body of if, else and while.
int parse_body(CompileState* s) {
  if (cur(s) == TK_LBRACE) return parse_block(s, true);
  int k = cur(s);
  if (int r = parse_statement(s)) return r;
  if (k == TK_FOR || k == TK_IF || k == TK_SWITCH || k == TK_WHILE) return OK;
  if (cur(s) != TK_SEMICOLON) return parse_error(s);
  advance(s);
  return OK;
}

// Body of for and for-in: braces without a scope of their own, or a single
// statement with no `;` required.
int parse_loop_body(CompileState* s) {
  if (cur(s) != TK_LBRACE) return parse_statement(s);
  if (int r = parse_statement_list(s, TK_RBRACE)) return r;
  if (cur(s) != TK_RBRACE) return parse_error(s);
  advance(s);
  return OK;
}

void emit_push_name(CompileState* s, const Token& name) {
  emit_op(s, PUSH_STR);
  emit_string(s, name.text, static_cast<std::size_t>(name.length));
}

// `var`/`let` declarators up to `;` or the end of the text (the `;` stays).
int parse_declaration(CompileState* s) {
  advance(s);
  bool first = true;
  do {
    // Every declarator leaves one value; a missing comma still gets its DROP
    // so the statement leaves exactly one.
    if (!first) emit_op(s, DROP);
    first = false;
    if (cur(s) != TK_NAME) return parse_error(s);
    Token name = s->lx.current;
    advance(s);
    emit_push_name(s, name);
    emit_op(s, PUSH_SCOPE);
    emit_op(s, CREATE);
    if (cur(s) == TK_ASSIGN) {
      emit_push_name(s, name);
      emit_op(s, FIND_SCOPE);
      advance(s);
      if (int r = parse_expression(s)) return r;
      emit_expr(s, TK_ASSIGN);
    } else {
      emit_op(s, PUSH_UNDEF);
    }
    if (cur(s) == TK_COMMA) advance(s);
  } while (cur(s) != TK_SEMICOLON && cur(s) != TK_END);
  return OK;
}

// `( expression )` of if, while and switch.
int parse_condition(CompileState* s) {
  if (advance(s) != TK_LPAREN) return parse_error(s);
  advance(s);
  if (int r = parse_expression(s)) return r;
  if (cur(s) != TK_RPAREN) return parse_error(s);
  advance(s);
  return OK;
}

int parse_if(CompileState* s) {
  if (int r = parse_condition(s)) return r;
  emit_op(s, JMP_FALSE);
  std::uint32_t p = emit_placeholder(s);
  if (int r = parse_body(s)) return r;
  if (cur(s) != TK_ELSE) {
    patch_to(s, p, s->wpos);
    return OK;
  }
  advance(s);
  emit_op(s, JMP);
  std::uint32_t q = emit_placeholder(s);
  std::uint32_t l1 = s->wpos;
  emit_op(s, DROP);
  if (int r = parse_body(s)) return r;
  std::uint32_t g = patch_to(s, q, s->wpos);
  patch_to(s, p, l1 + g);
  return OK;
}

// NEW_SCOPE, LOOP with a break placeholder and a continue operand of 0.
std::uint32_t emit_loop_head(CompileState* s) {
  emit_op(s, NEW_SCOPE);
  emit_op(s, LOOP);
  std::uint32_t brk = emit_placeholder(s);
  emit_op(s, 0);
  return brk;
}

// DROP, CONTINUE, the exit jump's target, BREAK and the break target.
void emit_loop_tail(CompileState* s, std::uint32_t exit_jump, std::uint32_t brk) {
  emit_op(s, DROP);
  emit_op(s, CONTINUE);
  patch_to(s, exit_jump, s->wpos);
  emit_op(s, BREAK);
  patch_to(s, brk, s->wpos);
}

int parse_while(CompileState* s) {
  std::uint32_t brk = emit_loop_head(s);
  if (int r = parse_condition(s)) return r;
  emit_op(s, JMP_FALSE);
  std::uint32_t exit_jump = emit_placeholder(s);
  if (int r = parse_body(s)) return r;
  emit_loop_tail(s, exit_jump, brk);
  emit_op(s, DEL_SCOPE);
  return OK;
}

int parse_for_in(CompileState* s) {
  bool declared = false;
  if (advance(s) == TK_VAR || cur(s) == TK_LET) {
    declared = true;
    advance(s);
  }
  if (cur(s) != TK_NAME) return parse_error(s);
  Token name = s->lx.current;
  if (advance(s) != TK_IN) return parse_error(s);
  advance(s);
  emit_op(s, NEW_SCOPE);
  if (declared) {
    emit_push_name(s, name);
    emit_op(s, PUSH_SCOPE);
    emit_op(s, CREATE);
  }
  emit_push_name(s, name);
  if (int r = parse_expression(s)) return r;
  if (cur(s) != TK_RPAREN) return parse_error(s);
  advance(s);
  emit_op(s, PUSH_UNDEF);
  emit_op(s, LOOP);
  std::uint32_t brk = emit_placeholder(s);
  emit_op(s, 0);
  emit_op(s, FOR_IN_NEXT);
  emit_op(s, DUP);
  emit_op(s, JMP_FALSE);
  std::uint32_t exit_jump = emit_placeholder(s);
  if (int r = parse_loop_body(s)) return r;
  emit_loop_tail(s, exit_jump, brk);
  emit_op(s, DROP);
  emit_op(s, DROP);
  emit_op(s, DROP);
  emit_op(s, DEL_SCOPE);
  return OK;
}

int parse_for(CompileState* s) {
  if (advance(s) != TK_LPAREN) return parse_error(s);
  {
    // for ( [var|let] NAME in ... ) is told apart by looking ahead.
    Lexer probe = s->lx;
    int k = next_token(&probe);
    if (k == TK_VAR || k == TK_LET) k = next_token(&probe);
    if (k == TK_NAME && next_token(&probe) == TK_IN) return parse_for_in(s);
  }
  emit_op(s, NEW_SCOPE);
  emit_op(s, LOOP);
  std::uint32_t brk = emit_placeholder(s);
  std::uint32_t cont = emit_placeholder(s);
  if (advance(s) == TK_VAR || cur(s) == TK_LET) {
    if (int r = parse_declaration(s)) return r;
  } else if (int r = parse_expression(s)) {
    return r;
  }
  if (cur(s) != TK_SEMICOLON) return parse_error(s);
  emit_op(s, DROP);
  emit_op(s, JMP);
  std::uint32_t j = emit_placeholder(s);
  advance(s);
  std::uint32_t p = s->wpos;
  if (int r = parse_expression(s)) return r;
  if (cur(s) != TK_SEMICOLON) return parse_error(s);
  advance(s);
  std::uint32_t q = s->wpos;
  // The update is generated now but placed before the condition.
  s->wpos = p;
  if (int r = parse_expression(s)) return r;
  if (cur(s) != TK_RPAREN) return parse_error(s);
  emit_op(s, DROP);
  std::uint32_t r_end = s->wpos;
  s->wpos = q + (r_end - p);
  advance(s);
  emit_op(s, JMP_FALSE);
  std::uint32_t exit_jump = emit_placeholder(s);
  if (int r = parse_loop_body(s)) return r;
  emit_op(s, DROP);
  emit_op(s, CONTINUE);
  patch_to(s, exit_jump, s->wpos);
  std::uint32_t g = patch_to(s, j, r_end);
  patch_to(s, cont, p + g);
  emit_op(s, BREAK);
  patch_to(s, brk, s->wpos);
  emit_op(s, DEL_SCOPE);
  return OK;
}

// Compile-time value of a case label: [-]number, or a global name followed
// by `.name` links while the value is an object.
int parse_case_value(CompileState* s, std::uint32_t* out) {
  double d;
  if (cur(s) == TK_MINUS || cur(s) == TK_NUMBER) {
    bool negative = cur(s) == TK_MINUS;
    if (negative && advance(s) != TK_NUMBER) return parse_error(s);
    d = number_value(s->lx.current);
    if (negative) d = -d;
    advance(s);
  } else if (cur(s) == TK_NAME) {
    const Token& t = s->lx.current;
    Value v = get_property(s->e, s->e->global, t.text, t.length);
    advance(s);
    while (is_object(v)) {
      if (cur(s) != TK_DOT) return parse_error(s);
      if (advance(s) != TK_NAME) return parse_error(s);
      const Token& link = s->lx.current;
      v = get_property(s->e, v, link.text, link.length);
      advance(s);
    }
    if (!is_number(v)) return parse_error(s);
    d = get_double(v);
  } else {
    return parse_error(s);
  }
  if (!std::isfinite(d) || d != std::trunc(d)) return parse_error(s);
  double m = std::fmod(d, 4294967296.0);
  if (m < 0) m += 4294967296.0;
  *out = static_cast<std::uint32_t>(m);
  return OK;
}

int parse_switch(CompileState* s) {
  std::uint32_t brk = emit_loop_head(s);
  if (int r = parse_condition(s)) return r;
  if (cur(s) != TK_LBRACE) return parse_error(s);
  if (advance(s) != TK_CASE && cur(s) != TK_DEFAULT) return parse_error(s);
  emit_op(s, SWITCH);
  std::uint32_t table = s->wpos;
  // The table is built aside and inserted once at the end; inserting each
  // entry as it is known would move the clause code once per clause.
  std::vector<std::uint32_t> values, lengths;
  std::uint32_t default_index = SWITCH_NO_DEFAULT;
  std::uint32_t clause_start = 0;
  bool after_statement = false;
  for (;;) {
    int k = cur(s);
    if (k == TK_END) return parse_error(s);
    if (k == TK_RBRACE) break;
    if (k == TK_CASE || k == TK_DEFAULT) {
      if (after_statement) emit_op(s, DROP);
      after_statement = false;
      if (!values.empty()) lengths.push_back(s->wpos - clause_start);
      std::uint32_t v = 0;
      if (k == TK_CASE) {
        advance(s);
        if (int r = parse_case_value(s, &v)) return r;
      } else {
        default_index = static_cast<std::uint32_t>(values.size());
        advance(s);
      }
      values.push_back(v);
      if (cur(s) != TK_COLON) return parse_error(s);
      advance(s);
      clause_start = s->wpos;
      continue;
    }
    if (after_statement) emit_op(s, DROP);
    if (int r = parse_statement(s)) return r;
    after_statement = true;
    while (cur(s) == TK_SEMICOLON) advance(s);
  }
  advance(s);
  if (!after_statement) emit_op(s, PUSH_UNDEF);
  lengths.push_back(s->wpos - clause_start);

  std::vector<std::uint8_t> bytes;
  auto put = [&](std::uint64_t v) {
    std::uint8_t buf[10];
    int n = varint_encode(v, buf, sizeof buf);
    bytes.insert(bytes.end(), buf, buf + n);
  };
  put(default_index);
  put(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    put(values[i]);
    put(lengths[i]);
  }
  std::uint32_t n = static_cast<std::uint32_t>(bytes.size());
  if (!insert_code(s, table, bytes.data(), n, 0)) return FAIL;
  s->wpos += n;
  emit_op(s, BREAK);
  patch_to(s, brk, s->wpos);
  emit_op(s, DEL_SCOPE);
  return OK;
}

int parse_return(CompileState* s) {
  advance(s);
  CompileState saved = *s;
  std::uint32_t start = s->wpos;
  if (parse_expression(s) != OK && !*s->out_of_memory) {
    // Not an expression: return undefined and go on right after `return`.
    erase_code(s, start, s->wpos);
    *s = saved;
    replace_error(s->e, NO_ERROR, nullptr);
    emit_op(s, PUSH_UNDEF);
  }
  emit_op(s, SETRETVAL);
  emit_op(s, RETURN);
  return OK;
}

int parse_statement(CompileState* s) {
  const Token& t = s->lx.current;
  switch (t.kind) {
    case TK_SEMICOLON:
      emit_op(s, PUSH_UNDEF);
      advance(s);
      return OK;
    case TK_LBRACE:
      return parse_block(s, true);
    case TK_BREAK:
      emit_op(s, PUSH_UNDEF);
      emit_op(s, BREAK);
      advance(s);
      return OK;
    case TK_CONTINUE:
      emit_op(s, CONTINUE);
      advance(s);
      return OK;
    case TK_CASE:
    case TK_DEFAULT:
      replace_error(s->e, SYNTAX_ERROR, "[%.*s] is misplace", t.length, t.text);
      return FAIL;
    case TK_CATCH: case TK_DELETE: case TK_DO: case TK_INSTANCEOF: case TK_NEW:
    case TK_THROW: case TK_TRY: case TK_VOID: case TK_WITH:
      replace_error(s->e, SYNTAX_ERROR, "[%.*s] is not implemented", t.length, t.text);
      return FAIL;
    case TK_FOR:
    case TK_IF:
    case TK_SWITCH:
    case TK_WHILE: {
      // Statements nest through their bodies; they count towards the depth
      // limit so that no text can exhaust the C stack.
      if (!enter(s)) return FAIL;
      int r = t.kind == TK_FOR ? parse_for(s) : t.kind == TK_IF ? parse_if(s)
              : t.kind == TK_SWITCH ? parse_switch(s) : parse_while(s);
      leave(s);
      return r;
    }
    case TK_RETURN:
      return parse_return(s);
    case TK_VAR:
    case TK_LET:
      return parse_declaration(s);
    default: {
      if (int r = parse_expression(s)) return r;
      while (cur(s) == TK_COMMA) {
        emit_op(s, DROP);
        advance(s);
        if (int r = parse_expression(s)) return r;
      }
      return OK;
    }
  }
}

// ---- expressions -----------------------------------------------------------------------

int parse_unary(CompileState* s);

constexpr int kLevelOps[][5] = {
    {TK_LOGICAL_OR, 0},
    {TK_LOGICAL_AND, 0},
    {TK_PIPE, 0},
    {TK_CARET, 0},
    {TK_AMP, 0},
    {TK_EQ, TK_NE, TK_STRICT_EQ, TK_STRICT_NE, 0},
    {TK_LT, TK_LE, TK_GT, TK_GE, 0},
    {TK_SHL, TK_SHR, TK_USHR, 0},
    {TK_PLUS, TK_MINUS, 0},
    {TK_STAR, TK_SLASH, TK_PERCENT, 0},
};
constexpr int kLevelCount = sizeof kLevelOps / sizeof kLevelOps[0];

bool level_has(int level, int kind) {
  for (const int* op = kLevelOps[level]; *op; ++op)
    if (*op == kind) return true;
  return false;
}

// The ten binary levels from logical or (0) to multiplicative (9). The right
// operand of an operator is parsed by this same level with the operator
// pending, which emits it before looking for the next one: left association.
int parse_level(CompileState* s, int level, int pending) {
  if (!enter(s)) return FAIL;
  int r = level + 1 < kLevelCount ? parse_level(s, level + 1, 0) : parse_unary(s);
  if (r == OK) {
    if (pending) emit_expr(s, pending);
    int k = cur(s);
    if (level_has(level, k)) {
      int op = k;
      std::uint32_t jump = 0;
      bool logical = level <= 1;
      if (logical) {
        emit_op(s, k == TK_LOGICAL_OR ? JMP_NEUTRAL_TRUE : JMP_NEUTRAL_FALSE);
        jump = emit_placeholder(s);
        emit_op(s, DROP);
        op = 0;
      }
      advance(s);
      r = parse_level(s, level, op);
      if (r == OK && logical) patch_to(s, jump, s->wpos);
    }
  }
  leave(s);
  return r;
}

int parse_conditional(CompileState* s) {
  if (int r = parse_level(s, 0, 0)) return r;
  if (cur(s) != TK_QUESTION) return OK;
  // Nested conditionals count towards the depth limit.
  if (!enter(s)) return FAIL;
  advance(s);
  emit_op(s, JMP_FALSE);
  std::uint32_t p = emit_placeholder(s);
  if (int r = parse_conditional(s)) return r;
  emit_op(s, JMP);
  std::uint32_t q = emit_placeholder(s);
  std::uint32_t l1 = s->wpos;
  emit_op(s, DROP);
  if (cur(s) != TK_COLON) return parse_error(s);
  advance(s);
  if (int r = parse_conditional(s)) return r;
  std::uint32_t g = patch_to(s, q, s->wpos);
  patch_to(s, p, l1 + g);
  leave(s);
  return OK;
}

int parse_expression(CompileState* s) {
  if (int r = parse_conditional(s)) return r;
  int op = cur(s);
  if (!is_assign_op(op)) return OK;
  advance(s);
  // Right-associative chains count towards the depth limit.
  if (!enter(s)) return FAIL;
  int r = parse_expression(s);
  leave(s);
  if (r) return r;
  emit_expr(s, op);
  return OK;
}

int parse_primary(CompileState* s, bool prefix_operand);

// Calls, indexes and member accesses after a primary. `prefix_operand`: the
// chain is the operand of prefix ++/--, so its last link leaves a reference.
int parse_member(CompileState* s, bool prefix_operand) {
  if (int r = parse_primary(s, prefix_operand)) return r;
  for (;;) {
    int k = cur(s);
    if (k == TK_LBRACKET) {
      advance(s);
      if (int r = parse_expression(s)) return r;
      emit_op(s, SWAP);
      if (cur(s) != TK_RBRACKET) return parse_error(s);
      advance(s);
      if (!wants_reference(cur(s), prefix_operand)) emit_op(s, GET);
    } else if (k == TK_LPAREN) {
      advance(s);
      emit_op(s, ARGS);
      while (cur(s) != TK_RPAREN) {
        if (int r = parse_expression(s)) return r;
        if (cur(s) == TK_COMMA) advance(s);
      }
      emit_op(s, CALL);
      advance(s);
    } else if (k == TK_DOT) {
      // Only a name can follow the dot; anything else would compile to code
      // that ignores the object.
      if (advance(s) != TK_NAME) return parse_error(s);
      if (int r = parse_primary(s, prefix_operand)) return r;
    } else {
      return OK;
    }
  }
}

int parse_postfix(CompileState* s, bool prefix_operand) {
  if (int r = parse_member(s, prefix_operand)) return r;
  if (cur(s) == TK_INC) {
    emit_expr(s, TK_POST_INC);
    advance(s);
  } else if (cur(s) == TK_DEC) {
    emit_expr(s, TK_POST_DEC);
    advance(s);
  }
  return OK;
}

int parse_unary(CompileState* s) {
  int k = cur(s);
  if (!is_prefix_op(k)) return parse_postfix(s, false);
  // Chains of prefix operators count towards the depth limit.
  if (!enter(s)) return FAIL;
  advance(s);
  int r = is_prefix_op(cur(s)) ? parse_unary(s) : parse_postfix(s, k == TK_INC || k == TK_DEC);
  leave(s);
  if (r) return r;
  emit_expr(s, k == TK_MINUS ? TK_UNARY_MINUS : k == TK_PLUS ? TK_UNARY_PLUS : k);
  return OK;
}

int parse_object_literal(CompileState* s) {
  advance(s);
  emit_op(s, PUSH_OBJ);
  while (cur(s) != TK_RBRACE) {
    if (cur(s) != TK_NAME && cur(s) != TK_STRING) return parse_error(s);
    emit_op(s, DUP);
    emit_push_name(s, s->lx.current);  // a string key is kept as written
    emit_op(s, SWAP);
    if (advance(s) != TK_COLON) return parse_error(s);
    advance(s);
    if (int r = parse_expression(s)) return r;
    emit_expr(s, TK_ASSIGN);
    emit_op(s, DROP);
    if (cur(s) == TK_COMMA)
      advance(s);
    else if (cur(s) != TK_RBRACE)
      return parse_error(s);
  }
  advance(s);
  return OK;
}

int parse_array_literal(CompileState* s) {
  advance(s);
  emit_op(s, PUSH_ARRAY);
  while (cur(s) != TK_RBRACKET) {
    emit_op(s, DUP);
    if (int r = parse_expression(s)) return r;
    emit_op(s, APPEND);
    if (cur(s) == TK_COMMA) advance(s);
  }
  advance(s);
  return OK;
}

int parse_function_literal(CompileState* s) {
  bool named = false;
  if (advance(s) == TK_NAME) {
    Token name = s->lx.current;
    emit_push_name(s, name);
    emit_op(s, PUSH_SCOPE);
    emit_op(s, CREATE);
    emit_push_name(s, name);
    emit_op(s, FIND_SCOPE);
    advance(s);
    named = true;
  }
  emit_op(s, JMP);
  std::uint32_t j = emit_placeholder(s);
  std::uint32_t body = s->wpos;
  if (cur(s) != TK_LPAREN) return parse_error(s);
  advance(s);
  emit_op(s, NEW_SCOPE);
  for (std::uint64_t i = 0; cur(s) != TK_RPAREN; ++i) {
    if (cur(s) != TK_NAME) return parse_error(s);
    const Token& p = s->lx.current;
    emit_op(s, SET_ARG);
    emit_varint(s, i);
    emit_string(s, p.text, static_cast<std::size_t>(p.length));
    if (peek_token(&s->lx) == TK_COMMA) advance(s);
    advance(s);
  }
  if (advance(s) != TK_LBRACE) return parse_error(s);
  if (int r = parse_block(s, false)) return r;
  emit_op(s, RETURN);
  std::uint32_t g = patch_to(s, j, s->wpos);
  std::uint32_t at = s->wpos;
  emit_op(s, PUSH_FUNC);
  emit_varint(s, at - (body + g));
  if (named) emit_expr(s, TK_ASSIGN);
  return OK;
}

int parse_name(CompileState* s, bool prefix_operand) {
  Token name = s->lx.current;
  int following = peek_token(&s->lx);
  emit_push_name(s, name);
  emit_op(s, s->lx.previous_kind == TK_DOT ? SWAP : FIND_SCOPE);
  if (!wants_reference(following, prefix_operand)) emit_op(s, GET);
  advance(s);
  return OK;
}

int parse_primary(CompileState* s, bool prefix_operand) {
  const Token& t = s->lx.current;
  switch (t.kind) {
    case TK_LPAREN: {
      advance(s);
      int r = parse_expression(s);
      if (cur(s) != TK_RPAREN) return parse_error(s);
      if (r) return r;
      advance(s);
      return OK;
    }
    case TK_LBRACE:
      return parse_object_literal(s);
    case TK_LBRACKET:
      return parse_array_literal(s);
    case TK_NUMBER:
      emit_number(s, t);
      advance(s);
      return OK;
    case TK_STRING: {
      std::size_t n = decode_string_literal(t.text, static_cast<std::size_t>(t.length), nullptr);
      std::string bytes(n, '\0');
      decode_string_literal(t.text, static_cast<std::size_t>(t.length), bytes.data());
      emit_op(s, PUSH_STR);
      emit_string(s, bytes.data(), n);
      advance(s);
      return OK;
    }
    case TK_NAME:
      return parse_name(s, prefix_operand);
    case TK_TRUE: emit_op(s, PUSH_TRUE); advance(s); return OK;
    case TK_FALSE: emit_op(s, PUSH_FALSE); advance(s); return OK;
    case TK_NULL: emit_op(s, PUSH_NULL); advance(s); return OK;
    case TK_UNDEFINED: emit_op(s, PUSH_UNDEF); advance(s); return OK;
    case TK_THIS: emit_op(s, PUSH_THIS); advance(s); return OK;
    case TK_FUNCTION:
      return parse_function_literal(s);
    default:
      return parse_error(s);
  }
}

void put_header_word(GrowBuffer* code, std::size_t at, std::uint32_t v) { write_u32(code->data + at, v); }

}  // namespace

int compile_script(Engine* e, const char* file_name, const char* text, std::size_t length) {
  if (!file_name) file_name = "";
  if (!text) length = 0;
  GrowBuffer* code = &e->code;
  gb_free(code);
  std::vector<LinePair> lines;
  bool out_of_memory = false;

  CompileState s;
  lexer_init(&s.lx, text ? text : "", length);
  s.name = file_name;
  s.e = e;
  s.code = code;
  s.lines = &lines;
  s.out_of_memory = &out_of_memory;

  // Code is typically a little larger than its text; reserving that much up
  // front spares the copies of repeated growth (untouched pages cost nothing).
  std::uint64_t reserve = std::uint64_t{s.lx.end > s.lx.source ? static_cast<std::uint64_t>(s.lx.end - s.lx.source) : 0};
  reserve = reserve + reserve / 2 + 256 + std::strlen(file_name);
  if (reserve < UINT32_MAX) gb_resize(code, static_cast<std::uint32_t>(reserve));
  std::uint8_t header[1 + 12] = {BCODE_HDR};
  gb_append(code, header, sizeof header);
  gb_append(code, file_name, static_cast<std::uint32_t>(std::strlen(file_name) + 1));
  if (code->length < sizeof header) out_of_memory = true;
  s.code_start = s.wpos = code->length;

  int r = out_of_memory ? FAIL : parse_statement_list(&s, TK_END);
  if (r == OK) emit_op(&s, EXIT);

  if (r == OK && !out_of_memory) {
    std::uint32_t code_end = code->length;
    std::vector<std::uint8_t> map;
    std::uint8_t buf[10];
    for (const LinePair& p : lines) {
      map.insert(map.end(), buf, buf + varint_encode(p.offset, buf, sizeof buf));
      map.insert(map.end(), buf, buf + varint_encode(static_cast<std::uint64_t>(p.line), buf, sizeof buf));
    }
    int n = varint_encode(map.size(), buf, sizeof buf);
    gb_append(code, buf, static_cast<std::uint32_t>(n));
    gb_append(code, map.data(), static_cast<std::uint32_t>(map.size()));
    if (code->length != code_end + n + map.size()) out_of_memory = true;
    put_header_word(code, HEADER_WORD_LENGTH, code->length - 1);
    put_header_word(code, HEADER_WORD_CODE, s.code_start - 1);
    put_header_word(code, HEADER_WORD_LINES, code_end - 1);
  }
  if (out_of_memory) {
    gb_free(code);
    return replace_error(e, OUT_OF_MEMORY, "Out of memory!");
  }
  if (r != OK) {
    gb_free(code);
    return r;
  }
  gb_trim(code);
  std::uint8_t* bytes = code->data;
  std::uint32_t total = code->length;
  if (!add_code_part(e, bytes, total)) {
    gb_free(code);
    return replace_error(e, OUT_OF_MEMORY, "Out of memory!");
  }
  // The bytes now belong to the part table.
  code->data = nullptr;
  code->length = code->capacity = 0;
  return OK;
}

}  // namespace corvane

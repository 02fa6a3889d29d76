// Expressions: one operation per precedence level; names and member accesses
// leave a reference (key and object) instead of a value where it is changed.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/api.h"
#include "engine/bytecode.h"
#include "engine/compiler_state.h"
#include "engine/engine.h"
#include "engine/hex_digit.h"
#include "engine/lexer.h"
#include "engine/number_text.h"

namespace corvane::compile_detail {

namespace {

// ---- token classes -------------------------------------------------------------------

// The assignment operators, right-associative at the lowest level.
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

// Operators that may start a unary expression.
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

// Records that the code just emitted left a reference.
void leave_reference(CompileState* s) { s->reference_end = s->wpos; }

// Whether the operand just compiled is a reference an operator can change.
bool at_reference(const CompileState* s) { return s->reference_end == s->wpos; }

}  // namespace

// ---- number literals ------------------------------------------------------------------

// The value of a number token: hexadecimal digits summed as a double,
// decimal text read locale-free.
double number_value(const Token& t) {
  const char* p = t.text;
  int n = t.length;
  if (n > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    double d = 0;
    for (int i = 2; i < n; ++i) {
      d = d * 16 + hex_digit_value(static_cast<unsigned char>(p[i]));
    }
    return d;
  }
  double d = 0;
  read_number(p, static_cast<std::size_t>(n), &d);
  return d;
}

// The exact integer of a hexadecimal token (used below 2^63 only).
std::uint64_t hex_integer(const Token& t) {
  std::uint64_t v = 0;
  for (int i = 2; i < t.length; ++i) {
    v = v * 16 + static_cast<unsigned>(hex_digit_value(static_cast<unsigned char>(t.text[i])));
  }
  return v;
}

constexpr double TWO_POW_63 = 9223372036854775808.0;

// PUSH_INT for integral values below 2^63, else PUSH_DBL with a text that
// converts back to the same value.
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
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 17);
    emit_string(s, buf, static_cast<std::size_t>(r.ptr - buf));
  }
}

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

// Whether kind is an operator of that binary level.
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

// c ? a : b, both branches conditional-level expressions.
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

// One assignment-level expression (no comma operator).
int parse_expression(CompileState* s) {
  if (int r = parse_conditional(s)) return r;
  int op = cur(s);
  if (!is_assign_op(op)) return OK;
  // Only a name or an index can be assigned to; say so here rather than let
  // the interpreter take the stack apart.
  if (!at_reference(s)) return parse_error(s);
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
      if (!wants_reference(cur(s), prefix_operand))
        emit_op(s, GET);
      else
        leave_reference(s);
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

// A member expression and at most one postfix ++ or --.
int parse_postfix(CompileState* s, bool prefix_operand) {
  if (int r = parse_member(s, prefix_operand)) return r;
  if ((cur(s) == TK_INC || cur(s) == TK_DEC) && !at_reference(s)) return parse_error(s);
  if (cur(s) == TK_INC) {
    emit_expr(s, TK_POST_INC);
    advance(s);
  } else if (cur(s) == TK_DEC) {
    emit_expr(s, TK_POST_DEC);
    advance(s);
  }
  return OK;
}

// Prefix operators, emitted after their operand.
int parse_unary(CompileState* s) {
  int k = cur(s);
  if (!is_prefix_op(k)) return parse_postfix(s, false);
  // Chains of prefix operators count towards the depth limit.
  if (!enter(s)) return FAIL;
  Lexer at_operator = s->lx;
  advance(s);
  int r = is_prefix_op(cur(s)) ? parse_unary(s) : parse_postfix(s, k == TK_INC || k == TK_DEC);
  leave(s);
  if (r) return r;
  if ((k == TK_INC || k == TK_DEC) && !at_reference(s)) {
    s->lx = at_operator;  // the report points at the operator with no operand to change
    return parse_error(s);
  }
  emit_expr(s, k == TK_MINUS ? TK_UNARY_MINUS : k == TK_PLUS ? TK_UNARY_PLUS : k);
  return OK;
}

// { key: value, ... } with name or string keys, entered at `{`.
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

// [ e, ... ] with optional commas, entered at `[`.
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

// function [N] (params) { body }: the body lies inline, jumped over, and
// PUSH_FUNC points back to it; a named function is assigned where defined.
int parse_function_literal(CompileState* s) {
  int head_line = s->lx.line;
  bool named = false;
  if (advance(s) == TK_NAME) {
    Token name = s->lx.current;
    emit_push_name(s, name);
    emit_op(s, PUSH_SCOPE);
    ++s->declarations;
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
  {
    SwitchCount body(s, 0);
    if (int r = parse_block(s, false)) return r;
  }
  emit_op_of_line(s, RETURN, s->last_line);
  std::uint32_t g = patch_to(s, j, s->wpos);
  std::uint32_t at = s->wpos;
  // The function value is made where the function was written.
  int saved = s->forced_line;
  s->forced_line = head_line;
  emit_op(s, PUSH_FUNC);
  emit_varint(s, at - (body + g));
  if (named) emit_expr(s, TK_ASSIGN);
  s->forced_line = saved;
  return OK;
}

// A name: a variable (GET_VAR, or FIND_SCOPE for a reference) or, after a
// dot, a member (SWAP).
int parse_name(CompileState* s, bool prefix_operand) {
  Token name = s->lx.current;
  int following = peek_token(&s->lx);
  bool member = s->lx.previous_kind == TK_DOT;
  if (!member && !wants_reference(following, prefix_operand)) {
    // A variable read, the commonest instruction sequence, is one instruction.
    emit_op(s, GET_VAR);
    emit_string(s, name.text, static_cast<std::size_t>(name.length));
  } else {
    emit_push_name(s, name);
    emit_op(s, member ? SWAP : FIND_SCOPE);
    if (!wants_reference(following, prefix_operand))
      emit_op(s, GET);
    else
      leave_reference(s);
  }
  advance(s);
  return OK;
}

// Literals, names, parentheses, object, array and function literals.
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

}  // namespace corvane::compile_detail

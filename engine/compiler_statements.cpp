// Statements: each leaves exactly one value (its completion value) on the
// data stack, which the templates below rely on throughout.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/api.h"
#include "engine/bytecode.h"
#include "engine/compiler.h"
#include "engine/compiler_state.h"
#include "engine/engine.h"
#include "engine/lexer.h"

namespace corvane::compile_detail {

// Statements up to the terminator kind (or the end of the text), a DROP
// between each two; an empty list yields undefined.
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

// A brace-enclosed statement list, entered at `{`; one nesting step.
int parse_block(CompileState* s, bool with_scope) {
  if (!enter(s)) return FAIL;
  const std::uint32_t scope_at = s->wpos;
  const std::uint32_t declarations = s->declarations;
  if (with_scope) emit_op(s, NEW_SCOPE);
  int r = parse_statement_list(s, TK_RBRACE);
  if (cur(s) != TK_RBRACE) return parse_error(s);  // replaces an inner report
  advance(s);
  if (r) return r;
  if (with_scope) {
    // A block that declares nothing (the usual body of an if or a while)
    // would only make and drop an empty scope: its NEW_SCOPE becomes a NOP.
    // Code written inside the block only ever goes after scope_at.
    if (s->declarations == declarations && scope_at < s->code->size() && (*s->code)[scope_at] == NEW_SCOPE)
      (*s->code)[scope_at] = NOP;
    else
      emit_op_of_line(s, DEL_SCOPE, s->last_line);
  }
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
    ++s->declarations;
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

// if (C) T [else E]: JMP_FALSE over T; with else, JMP over E and a DROP of
// the undefined that JMP_FALSE left.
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
void emit_loop_tail(CompileState* s, std::uint32_t exit_jump, std::uint32_t brk, int head_line) {
  emit_op_of_line(s, DROP, head_line);
  emit_op_of_line(s, CONTINUE, head_line);
  patch_to(s, exit_jump, s->wpos);
  emit_op(s, BREAK);
  patch_to(s, brk, s->wpos);
}

// while (C) B: a loop frame whose continue target is the condition.
int parse_while(CompileState* s) {
  SwitchCount inside(s, 0);
  int head_line = s->lx.line;
  std::uint32_t brk = emit_loop_head(s);
  if (int r = parse_condition(s)) return r;
  emit_op(s, JMP_FALSE);
  std::uint32_t exit_jump = emit_placeholder(s);
  if (int r = parse_body(s)) return r;
  emit_loop_tail(s, exit_jump, brk, head_line);
  emit_op(s, DEL_SCOPE);
  return OK;
}

// for ([var] N in O) B: name, object and iteration state stay under the
// loop; FOR_IN_NEXT steps and assigns until it yields nothing.
int parse_for_in(CompileState* s, int head_line) {
  bool declared = false;
  if (advance(s) == TK_VAR || cur(s) == TK_LET) {
    declared = true;
    advance(s);
  }
  if (cur(s) != TK_NAME) return parse_error(s);
  Token name = s->lx.current;
  if (advance(s) != TK_IN) return parse_error(s);
  advance(s);
  SwitchCount inside(s, 0);
  emit_op(s, NEW_SCOPE);
  if (declared) {
    emit_push_name(s, name);
    emit_op(s, PUSH_SCOPE);
    ++s->declarations;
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
  emit_loop_tail(s, exit_jump, brk, head_line);
  emit_op(s, DROP);
  emit_op(s, DROP);
  emit_op(s, DROP);
  emit_op(s, DEL_SCOPE);
  return OK;
}

// for (I; C; U) B: the update is generated in place before the condition, so
// the loop falls from the update into the condition.
int parse_for(CompileState* s) {
  int head_line = s->lx.line;
  if (advance(s) != TK_LPAREN) return parse_error(s);
  {
    // for ( [var|let] NAME in ... ) is told apart by looking ahead.
    Lexer probe = s->lx;
    int k = next_token(&probe);
    if (k == TK_VAR || k == TK_LET) k = next_token(&probe);
    if (k == TK_NAME && next_token(&probe) == TK_IN) return parse_for_in(s, head_line);
  }
  SwitchCount inside(s, 0);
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
  emit_op_of_line(s, DROP, head_line);
  emit_op_of_line(s, CONTINUE, head_line);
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
    Value v = get_property(s->e, s->e->run.global, {t.text, static_cast<std::size_t>(t.length)});
    advance(s);
    while (is_object(v)) {
      if (cur(s) != TK_DOT) return parse_error(s);
      if (advance(s) != TK_NAME) return parse_error(s);
      const Token& link = s->lx.current;
      v = get_property(s->e, v, {link.text, static_cast<std::size_t>(link.length)});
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

// switch (D) { clauses }: a loop frame for break, the SWITCH table, then the
// clauses in source order falling through into each other.
int parse_switch(CompileState* s) {
  SwitchCount inside(s, s->switches + 1);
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

// return [E]: the expression is tentative; when it does not parse, nothing of
// the attempt stays and undefined is returned instead.
int parse_return(CompileState* s) {
  advance(s);
  CompileState saved = *s;
  std::uint32_t start = s->wpos;
  if (parse_expression(s) != OK && !*s->out_of_memory) {
    if (s->overflowed || cancel_requested(s)) return FAIL;
    s->failed->insert_or_assign(saved.lx.current.text, FailedExpression{s->lx, error_text(s->e)});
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

// One statement, chosen by its first token.
int parse_statement(CompileState* s) {
  if (cancel_requested(s)) return replace_error(s->e, USER_CANCELED, "User canceled");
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
      // One CONTINUE more per enclosing switch: each extra one leaves a
      // switch's frame so that the last continues the loop.
      for (int i = 0; i < s->switches; ++i) emit_op(s, CONTINUE);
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
      auto failed = s->failed->find(t.text);
      if (failed != s->failed->end()) {
        s->lx = failed->second.lx;
        return replace_error(s->e, SYNTAX_ERROR, "%s", failed->second.message.c_str());
      }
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

}  // namespace corvane::compile_detail

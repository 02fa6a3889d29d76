// Internal to the compiler: the state of one compilation, the emission
// helpers and the entry points that statements and expressions share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/api.h"
#include "engine/engine.h"
#include "engine/lexer.h"

namespace corvane::compile_detail {

// Status of every parsing operation: OK, or FAIL after an error report.
constexpr int OK = 0;
constexpr int FAIL = SYNTAX_ERROR;

struct LinePair {
  std::uint32_t offset;  // relative to the first instruction
  int line;
};

// A tentative `return` expression that failed, by the text of its first
// token. The statement parsed next starts at that token and would fail the
// same way; replaying the failure keeps nested returns from being parsed
// twice per level (exponential in the nesting).
struct FailedExpression {
  Lexer lx;  // where the failure left the lexer
  std::string message;
};
using FailedExpressions = std::unordered_map<const char*, FailedExpression>;

// One compilation. A plain value: the tentative `return` expression saves it
// by copying and restores it by copying back.
struct CompileState {
  Lexer lx;
  const char* name = "";
  Engine* e = nullptr;
  PodStack<std::uint8_t>* code = nullptr;
  std::uint32_t code_start = 0;
  std::uint32_t wpos = 0;
  int depth = 0;
  // Kept sorted by offset, also while code is inserted before older code, so
  // insertions can correct the pairs behind them.
  std::vector<LinePair>* lines = nullptr;
  int last_line = 1;
  // When set, code emitted now belongs to this line rather than to the
  // token being read (code a construct emits after its body).
  int forced_line = 0;
  bool* out_of_memory = nullptr;
  FailedExpressions* failed = nullptr;
  // Set by the nesting limit: that failure is final, a retry would meet it again.
  bool overflowed = false;
  // Switch statements around the current statement inside the innermost
  // loop or function body: a `continue` leaves each of their loop frames.
  int switches = 0;
  // Declarations compiled so far (each puts a name into the innermost scope):
  // a block whose count did not move needs no scope of its own.
  std::uint32_t declarations = 0;
  // The write position just after code that left a reference (key and
  // object) for an assignment or ++/-- to change; anything emitted or
  // patched since means the operand is a value, which has nothing to change.
  std::uint32_t reference_end = NO_REFERENCE;
  static constexpr std::uint32_t NO_REFERENCE = UINT32_MAX;
};

// Sets the count of switches around a `continue` for one construct: a loop
// or function body starts again from zero, a switch adds one.
class SwitchCount {
 public:
  SwitchCount(CompileState* s, int count) : s_(s), saved_(s->switches) { s->switches = count; }
  ~SwitchCount() { s_->switches = saved_; }
  SwitchCount(const SwitchCount&) = delete;
  SwitchCount& operator=(const SwitchCount&) = delete;

 private:
  CompileState* s_;
  int saved_;
};

inline int cur(const CompileState* s) { return s->lx.current.kind; }
inline int advance(CompileState* s) { return next_token(&s->lx); }

// ---- error reports and the nesting limit (compiler.cpp) ------------------------------

int parse_error(CompileState* s);
int stack_overflow(CompileState* s);
// Whether the host asked the run to stop; the compilation then fails at once.
bool cancel_requested(const CompileState* s);
bool enter(CompileState* s);
void leave(CompileState* s);

// ---- emission (compiler.cpp) -------------------------------------------------------------

bool insert_code(CompileState* s, std::uint32_t at, const void* bytes, std::uint32_t n, std::size_t keep);
void emit_bytes(CompileState* s, const void* bytes, std::uint32_t n);
void emit_op(CompileState* s, std::uint8_t byte);
void emit_varint(CompileState* s, std::uint64_t v);
void emit_string(CompileState* s, const char* bytes, std::size_t length);
void emit_expr(CompileState* s, int op);
void emit_push_name(CompileState* s, const Token& name);
std::uint32_t emit_placeholder(CompileState* s);
std::uint32_t patch_distance(CompileState* s, std::uint32_t at, std::uint64_t distance);
std::uint32_t patch_to(CompileState* s, std::uint32_t at, std::uint32_t target);
void erase_code(CompileState* s, std::uint32_t from, std::uint32_t to);

// Emits the op as code of `line`: a loop's jump back belongs to its head, a
// block's or function's closing code to the statement before it.
void emit_op_of_line(CompileState* s, std::uint8_t op, int line);

// ---- statements (compiler_statements.cpp) ------------------------------------------------

int parse_statement_list(CompileState* s, int terminator);
int parse_block(CompileState* s, bool with_scope);
int parse_statement(CompileState* s);

// ---- expressions (compiler_expressions.cpp) ------------------------------------------------

int parse_expression(CompileState* s);
int parse_function_literal(CompileState* s);
// The value of a number token, as the standard conversion reads it.
double number_value(const Token& t);

}  // namespace corvane::compile_detail

// The on-demand tokenizer of the script dialect. Tokens point into the source
// text, which is never copied or changed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace corvane {

// Token kinds. The operator kinds double as the EXPR operand of compiled code,
// so every number here is fixed.
enum TokenKind : int {
  TK_END = 0,
  TK_UNKNOWN = 1,
  TK_COLON = 2,
  TK_SEMICOLON = 3,
  TK_COMMA = 4,
  TK_ASSIGN = 5,
  TK_LBRACE = 6,
  TK_RBRACE = 7,
  TK_LPAREN = 8,
  TK_RPAREN = 9,
  TK_LBRACKET = 10,
  TK_RBRACKET = 11,
  TK_STAR = 12,
  TK_PLUS = 13,
  TK_MINUS = 14,
  TK_SLASH = 15,
  TK_PERCENT = 16,
  TK_AMP = 17,
  TK_PIPE = 18,
  TK_CARET = 19,
  TK_DOT = 20,
  TK_QUESTION = 21,
  TK_BANG = 22,
  TK_TILDE = 23,
  TK_LT = 24,
  TK_GT = 25,
  TK_SHL = 26,
  TK_SHR = 27,
  TK_DEC = 28,
  TK_INC = 29,
  TK_PLUS_ASSIGN = 30,
  TK_MINUS_ASSIGN = 31,
  TK_STAR_ASSIGN = 32,
  TK_SLASH_ASSIGN = 33,
  TK_AMP_ASSIGN = 34,
  TK_PIPE_ASSIGN = 35,
  TK_PERCENT_ASSIGN = 36,
  TK_CARET_ASSIGN = 37,
  TK_EQ = 38,
  TK_NE = 39,
  TK_LE = 40,
  TK_GE = 41,
  TK_LOGICAL_AND = 42,
  TK_LOGICAL_OR = 43,
  TK_STRICT_EQ = 44,
  TK_STRICT_NE = 45,
  TK_SHL_ASSIGN = 46,
  TK_SHR_ASSIGN = 47,
  TK_USHR = 48,
  TK_USHR_ASSIGN = 49,
  // Operator codes the lexer never produces.
  TK_UNARY_PLUS = 50,
  TK_UNARY_MINUS = 51,
  TK_POST_INC = 52,
  TK_POST_DEC = 53,
  // `~=` takes two bytes but is no operator; the parser rejects it.
  TK_TILDE_ASSIGN = 54,

  TK_NUMBER = 200,
  TK_STRING = 201,
  TK_NAME = 202,
  // Keywords: 202 + position in the keyword list.
  TK_BREAK = 203,
  TK_CASE = 204,
  TK_CATCH = 205,
  TK_CONTINUE = 206,
  TK_DEBUGGER = 207,
  TK_DEFAULT = 208,
  TK_DELETE = 209,
  TK_DO = 210,
  TK_ELSE = 211,
  TK_FALSE = 212,
  TK_FINALLY = 213,
  TK_FOR = 214,
  TK_FUNCTION = 215,
  TK_IF = 216,
  TK_IN = 217,
  TK_INSTANCEOF = 218,
  TK_NEW = 219,
  TK_NULL = 220,
  TK_RETURN = 221,
  TK_SWITCH = 222,
  TK_THIS = 223,
  TK_THROW = 224,
  TK_TRUE = 225,
  TK_TRY = 226,
  TK_TYPEOF = 227,
  TK_VAR = 228,
  TK_VOID = 229,
  TK_WHILE = 230,
  TK_WITH = 231,
  TK_LET = 232,
  TK_UNDEFINED = 233,
};

struct Token {
  int kind = TK_END;
  const char* text = nullptr;  // into the source; for strings after the quote
  int length = 0;
};

// The lexer's part of a compilation. A plain value: copying saves it, copying
// back restores it.
struct Lexer {
  const char* source = nullptr;
  const char* cursor = nullptr;
  // The text ends at its first NUL or at `end`, whichever comes first; no
  // byte at or after `end` is ever read.
  const char* end = nullptr;
  int line = 1;
  Token current;
  int previous_kind = TK_END;
};

// Starts a lexer on text[0..length); the first next_token reads the first token.
void lexer_init(Lexer* lx, const char* text, std::size_t length);
int next_token(Lexer* lx);
int peek_token(const Lexer* lx);

// Decodes the text of a string token. With out == nullptr it only counts.
std::size_t decode_string_literal(const char* text, std::size_t length, char* out);

// Readable name of a token kind ("TK_PLUS"), for the disassembler and tests.
const char* token_name(int kind);
// The keyword text of a keyword kind, nullptr for other kinds.
const char* keyword_text(int kind);

}  // namespace corvane

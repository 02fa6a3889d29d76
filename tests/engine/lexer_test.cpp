/*
 * Runs short source texts through the lexer and checks the kinds, lengths, line numbers and
 * decoded bytes it produces. Every check starts with lexer_init on a fresh Lexer and then calls
 * next_token, reading the token from lx.current after each call; kinds() and string_token() wrap
 * that sequence. peek_token must look ahead without moving line, current or previous_kind.
 * decode_string_literal is called twice, first with no output to size the buffer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/lexer.h"

namespace corvane {
namespace {

std::vector<int> kinds(const std::string& text) {
  Lexer lx;
  lexer_init(&lx, text.data(), text.size());
  std::vector<int> out;
  // The 100-token guard turns a lexer that never reaches TK_END into a failed comparison rather
  // than a hang.
  for (int guard = 0; guard < 100; ++guard) {
    int k = next_token(&lx);
    if (k == TK_END) break;
    out.push_back(k);
  }
  return out;
}

struct KindCase {
  const char* text;
  std::vector<int> kinds;
};

TEST(Lexer, OperatorsTakeTheLongestMatch) {
  // A four-byte >>>= is one token. A - before a digit stays TK_MINUS because numbers carry no
  // sign. Each unknown byte, 0x80 and 0xff included, is its own TK_UNKNOWN.
  const KindCase cases[] = {
      {"a>>>=b", {TK_NAME, TK_USHR_ASSIGN, TK_NAME}},
      {"a>>>b", {TK_NAME, TK_USHR, TK_NAME}},
      {"a>>=b", {TK_NAME, TK_SHR_ASSIGN, TK_NAME}},
      {"a<<=b<<c<=d<e", {TK_NAME, TK_SHL_ASSIGN, TK_NAME, TK_SHL, TK_NAME, TK_LE, TK_NAME, TK_LT, TK_NAME}},
      {"x=-1", {TK_NAME, TK_ASSIGN, TK_MINUS, TK_NUMBER}},
      {"a!==b", {TK_NAME, TK_STRICT_NE, TK_NAME}},
      {"a!=b", {TK_NAME, TK_NE, TK_NAME}},
      {"a===b==c", {TK_NAME, TK_STRICT_EQ, TK_NAME, TK_EQ, TK_NAME}},
      {"!!a", {TK_BANG, TK_BANG, TK_NAME}},
      {"&& &= & || |= | ^= ^ %= % *= * /= /", {TK_LOGICAL_AND, TK_AMP_ASSIGN, TK_AMP, TK_LOGICAL_OR,
                                            TK_PIPE_ASSIGN, TK_PIPE, TK_CARET_ASSIGN, TK_CARET,
                                            TK_PERCENT_ASSIGN, TK_PERCENT, TK_STAR_ASSIGN, TK_STAR,
                                            TK_SLASH_ASSIGN, TK_SLASH}},
      {"++ += + -- -= - >= >", {TK_INC, TK_PLUS_ASSIGN, TK_PLUS, TK_DEC, TK_MINUS_ASSIGN, TK_MINUS, TK_GE, TK_GT}},
      {", . : ; { } [ ] ( ) ? ~", {TK_COMMA, TK_DOT, TK_COLON, TK_SEMICOLON, TK_LBRACE, TK_RBRACE,
                                  TK_LBRACKET, TK_RBRACKET, TK_LPAREN, TK_RPAREN, TK_QUESTION, TK_TILDE}},
      // `~=` is two bytes of no listed kind.
      {"a~=b", {TK_NAME, TK_TILDE_ASSIGN, TK_NAME}},
      {"@#`\x80\xff", {TK_UNKNOWN, TK_UNKNOWN, TK_UNKNOWN, TK_UNKNOWN, TK_UNKNOWN}},
  };
  for (const KindCase& c : cases) EXPECT_EQ(kinds(c.text), c.kinds) << c.text;
}

TEST(Lexer, NumbersNamesAndKeywords) {
  struct Case {
    const char* text;
    int kind;
    int length;
  };
  // A number stops where its form breaks: 1e and 1e+ are just the 1, 3. keeps its dot, and .5
  // starts with TK_DOT. Keywords need exact case and a whole word, so Break, const, inx and _if
  // are names.
  const Case cases[] = {
      {"0x1F+", TK_NUMBER, 4}, {"0Xa", TK_NUMBER, 3},   {"1.5e3)", TK_NUMBER, 5}, {"010", TK_NUMBER, 3},
      {"12abc", TK_NUMBER, 2}, {"1e", TK_NUMBER, 1},    {"1e+", TK_NUMBER, 1},    {"2E-3;", TK_NUMBER, 4},
      {"3.", TK_NUMBER, 2},    {"$x_1", TK_NAME, 4},    {"_", TK_NAME, 1},        {"Break", TK_NAME, 5},
      {"const", TK_NAME, 5},   {"undefined", TK_UNDEFINED, 9}, {"let", TK_LET, 3}, {"break", TK_BREAK, 5},
      {"instanceof", TK_INSTANCEOF, 10}, {"in", TK_IN, 2}, {"inx", TK_NAME, 3},   {"_if", TK_NAME, 3},
  };
  for (const Case& c : cases) {
    Lexer lx;
    lexer_init(&lx, c.text, std::strlen(c.text));
    EXPECT_EQ(next_token(&lx), c.kind) << c.text;
    EXPECT_EQ(lx.current.length, c.length) << c.text;
  }
  EXPECT_EQ(kinds(".5"), (std::vector<int>{TK_DOT, TK_NUMBER}));
  EXPECT_EQ(kinds("12abc"), (std::vector<int>{TK_NUMBER, TK_NAME}));
  // Every keyword maps to its kind and back.
  for (int k = TK_BREAK; k <= TK_UNDEFINED; ++k) EXPECT_EQ(kinds(keyword_text(k)), std::vector<int>{k});
}

TEST(Lexer, EndOfTextBlanksAndComments) {
  // An open block comment simply ends the text, and next_token keeps giving TK_END after the end.
  for (const char* text : {"", "  \t\r\n ", "// only a comment", "/* open comment", "/**/ // x"}) {
    Lexer lx;
    lexer_init(&lx, text, std::strlen(text));
    EXPECT_EQ(next_token(&lx), TK_END) << text;
    EXPECT_EQ(next_token(&lx), TK_END) << text;
  }
  const char* text = "/* one\n */ x // tail\ny";
  Lexer lx;
  lexer_init(&lx, text, std::strlen(text));
  EXPECT_EQ(next_token(&lx), TK_NAME);
  EXPECT_EQ(lx.line, 2);
  EXPECT_EQ(next_token(&lx), TK_NAME);
  EXPECT_EQ(lx.line, 3);
  // A NUL byte ends the text even when the length goes on.
  const char with_nul[] = "a\0b";
  lexer_init(&lx, with_nul, 3);
  EXPECT_EQ(next_token(&lx), TK_NAME);
  EXPECT_EQ(next_token(&lx), TK_END);
}

TEST(Lexer, PeekLeavesTheStateAlone) {
  const char* text = "a\n+ b";
  Lexer lx;
  lexer_init(&lx, text, std::strlen(text));
  next_token(&lx);
  // peek sees + past the newline, yet line stays 1 until next_token moves onto it.
  EXPECT_EQ(peek_token(&lx), TK_PLUS);
  EXPECT_EQ(lx.line, 1);
  EXPECT_EQ(lx.current.kind, TK_NAME);
  EXPECT_EQ(next_token(&lx), TK_PLUS);
  EXPECT_EQ(lx.previous_kind, TK_NAME);
  EXPECT_EQ(lx.line, 2);
}

// Returns the bytes between the quotes, escapes undecoded, and optionally the kind of the token
// that follows.
std::string string_token(const std::string& text, int* next_kind = nullptr) {
  Lexer lx;
  lexer_init(&lx, text.data(), text.size());
  EXPECT_EQ(next_token(&lx), TK_STRING) << text;
  std::string body(lx.current.text, static_cast<std::size_t>(lx.current.length));
  int k = next_token(&lx);
  if (next_kind) *next_kind = k;
  return body;
}

TEST(Lexer, StringLiterals) {
  EXPECT_EQ(string_token("'say \"hi\"'"), "say \"hi\"");
  EXPECT_EQ(string_token("\"it's\""), "it's");
  EXPECT_EQ(string_token("\"a\\\"b\""), "a\\\"b");  // the token keeps the escape
  EXPECT_EQ(string_token("'a\\\\'+"), "a\\\\");
  EXPECT_EQ(string_token("'\\q'"), "\\q");
  EXPECT_EQ(string_token("'@\x80'"), "@\x80");
  int next = -1;
  // Without a closing quote the literal runs to the end of the text and is still TK_STRING.
  EXPECT_EQ(string_token("'left open", &next), "left open");
  EXPECT_EQ(next, TK_END);
  // Line feeds inside a literal count as lines.
  Lexer lx;
  const char* text = "'a\nb\\\nc' x";
  lexer_init(&lx, text, std::strlen(text));
  EXPECT_EQ(next_token(&lx), TK_STRING);
  EXPECT_EQ(next_token(&lx), TK_NAME);
  EXPECT_EQ(lx.line, 3);
  // A backslash at the very end of an open literal reads nothing beyond.
  EXPECT_EQ(string_token("'abc\\", &next), "abc\\");
  EXPECT_EQ(next, TK_END);
}

std::string decode(const std::string& text) {
  // A null output only measures, so the second call fills a buffer of exactly n bytes.
  std::size_t n = decode_string_literal(text.data(), text.size(), nullptr);
  std::string out(n, '?');
  EXPECT_EQ(decode_string_literal(text.data(), text.size(), out.data()), n);
  return out;
}

TEST(Lexer, DecodeStringLiteral) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\\\"b", "a\"b"},
      {"\\'\\\\", "'\\"},
      {"\\b\\f\\n\\r\\t\\v", "\b\f\n\r\t\v"},
      {"\\\n", "\n"},
      {"\\x41\\x4a", "AJ"},
      {"\\x4g", std::string("\0" "4g", 3)},
      {"\\x4", std::string("\0" "4", 2)},
      {"\\u0041", "A"},
      {"\\u4e2d", "\x2d"},
      {"\\u00e9", "\xe9"},
      {"\\u12", std::string("\0" "12", 3)},
      {"\\cA\\cz", "\x01\x1a"},
      {"\\c", "\\c"},
      {"\\q\\0", "\\q\\0"},
      {"end\\", "end\\"},
  };
  for (const auto& [text, bytes] : cases) EXPECT_EQ(decode(text), bytes) << text;
}

}  // namespace
}  // namespace corvane

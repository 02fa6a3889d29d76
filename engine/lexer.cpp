/*
 * Turns script source into tokens one at a time. next_token skips blanks and comments, sorts the
 * byte at the cursor into end, number, string, name or keyword, punctuation, or operator, and
 * moves the cursor past the token. Every look-ahead goes through `at`, which yields 0 at or past
 * the lexer's end, so each scanner stops there with no length checks of its own. String tokens
 * keep their escapes and are decoded later by decode_string_literal. peek_token scans a copy, so
 * the lexer itself is left unchanged, and keyword kinds follow the order of kKeywords.
 */
#include "engine/lexer.h"

#include <cstring>

#include "engine/hex_digit.h"

namespace corvane {

namespace {

// In kind order: the kind of kKeywords[i] is TK_NAME + 1 + i.
constexpr const char* kKeywords[] = {
    "break", "case",   "catch", "continue", "debugger", "default", "delete", "do",
    "else",  "false",  "finally", "for",    "function", "if",      "in",     "instanceof",
    "new",   "null",   "return", "switch",  "this",     "throw",   "true",   "try",
    "typeof", "var",   "void",  "while",    "with",     "let",     "undefined",
};
constexpr int kKeywordCount = sizeof(kKeywords) / sizeof(kKeywords[0]);
// 202 + 31 keywords = 233, so a keyword added to the list without a matching enum entry fails to
// compile.
static_assert(TK_NAME + kKeywordCount == TK_UNDEFINED);

bool is_letter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_name_start(unsigned char c) { return is_letter(c) || c == '_' || c == '$'; }
bool is_name_byte(unsigned char c) { return is_name_start(c) || is_digit(c); }
// Bytes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
bool is_blank(unsigned char c) { return (c >= 9 && c <= 13) || c == 32; }
bool is_hex(unsigned char c) { return hex_digit_value(c) >= 0; }

// Byte at p, or 0 at or past the end: the text behaves as if NUL-terminated
// at `end` without ever reading there.
inline unsigned char at(const Lexer* lx, const char* p) {
  return p < lx->end ? static_cast<unsigned char>(*p) : 0;
}

// Repeats until a whole pass moves nothing, so any mix of blanks and comments is skipped. A line
// comment stops before its line feed, which the blank loop then counts on the next pass.
void skip_blanks_and_comments(Lexer* lx) {
  for (;;) {
    const char* before = lx->cursor;
    while (is_blank(at(lx, lx->cursor))) {
      // Dereferencing is in range here because `at` returned a nonzero byte, which means the
      // cursor is below end.
      if (*lx->cursor == '\n') ++lx->line;
      ++lx->cursor;
    }
    if (at(lx, lx->cursor) == '/' && at(lx, lx->cursor + 1) == '/') {
      lx->cursor += 2;
      while (lx->cursor < lx->end && *lx->cursor != '\n') ++lx->cursor;
    }
    if (at(lx, lx->cursor) == '/' && at(lx, lx->cursor + 1) == '*') {
      lx->cursor += 2;
      for (;;) {
        if (lx->cursor >= lx->end) break;  // unclosed: runs to the end
        if (*lx->cursor == '*' && at(lx, lx->cursor + 1) == '/') {
          lx->cursor += 2;
          break;
        }
        if (*lx->cursor == '\n') ++lx->line;
        ++lx->cursor;
      }
    }
    if (lx->cursor == before) return;
  }
}

// Length of a decimal literal the way the standard conversion reads it: an
// exponent counts only when digits follow it.
int scan_decimal(const Lexer* lx, const char* p) {
  const char* s = p;
  while (is_digit(at(lx, s))) ++s;
  if (at(lx, s) == '.') {
    ++s;
    while (is_digit(at(lx, s))) ++s;
  }
  unsigned char c = at(lx, s);
  if (c == 'e' || c == 'E') {
    const char* x = s + 1;
    if (at(lx, x) == '+' || at(lx, x) == '-') ++x;
    if (is_digit(at(lx, x))) {
      while (is_digit(at(lx, x))) ++x;
      s = x;
    }
  }
  return static_cast<int>(s - p);
}

// Evaluated at compile time to fill kKeywordLengths, so keyword_kind compares lengths without
// calling strlen.
constexpr int length_of(const char* s) { return *s ? 1 + length_of(s + 1) : 0; }

struct KeywordLengths {
  int n[kKeywordCount];
  constexpr KeywordLengths() : n() {
    for (int i = 0; i < kKeywordCount; ++i) n[i] = length_of(kKeywords[i]);
  }
};
constexpr KeywordLengths kKeywordLengths;

int keyword_kind(const char* p, int n) {
  // Keywords run from 2 bytes ("do", "if", "in") to 10 ("instanceof"), so other lengths cannot
  // match. Comparing the first byte before memcmp cheaply rules out most entries.
  if (n < 2 || n > 10) return TK_NAME;
  for (int i = 0; i < kKeywordCount; ++i) {
    if (kKeywordLengths.n[i] == n && kKeywords[i][0] == p[0] && std::memcmp(kKeywords[i], p, n) == 0)
      return TK_NAME + 1 + i;
  }
  return TK_NAME;
}

int single_char_kind(unsigned char c) {
  switch (c) {
    case ',': return TK_COMMA;
    case '.': return TK_DOT;
    case ':': return TK_COLON;
    case ';': return TK_SEMICOLON;
    case '{': return TK_LBRACE;
    case '}': return TK_RBRACE;
    case '[': return TK_LBRACKET;
    case ']': return TK_RBRACKET;
    case '(': return TK_LPAREN;
    case ')': return TK_RPAREN;
    case '?': return TK_QUESTION;
    default: return -1;
  }
}

// Operators of one byte that may take an '=' after them (tried once no
// longer operator matched): the kind alone and the kind when '=' follows.
bool simple_operator(unsigned char c, int* alone, int* with_eq) {
  switch (c) {
    case '^': *alone = TK_CARET; *with_eq = TK_CARET_ASSIGN; return true;
    case '~': *alone = TK_TILDE; *with_eq = TK_TILDE_ASSIGN; return true;
    case '+': *alone = TK_PLUS; *with_eq = TK_PLUS_ASSIGN; return true;
    case '-': *alone = TK_MINUS; *with_eq = TK_MINUS_ASSIGN; return true;
    case '%': *alone = TK_PERCENT; *with_eq = TK_PERCENT_ASSIGN; return true;
    case '/': *alone = TK_SLASH; *with_eq = TK_SLASH_ASSIGN; return true;
    case '*': *alone = TK_STAR; *with_eq = TK_STAR_ASSIGN; return true;
    case '<': *alone = TK_LT; *with_eq = TK_LE; return true;
    case '>': *alone = TK_GT; *with_eq = TK_GE; return true;
    case '=': *alone = TK_ASSIGN; *with_eq = TK_EQ; return true;
    case '!': *alone = TK_BANG; *with_eq = TK_NE; return true;
    case '|': *alone = TK_PIPE; *with_eq = TK_PIPE_ASSIGN; return true;
    case '&': *alone = TK_AMP; *with_eq = TK_AMP_ASSIGN; return true;
    default: return false;
  }
}

// Operators longer than one byte that are not "X=" forms, longest first.
struct LongOperator {
  const char* text;
  int length;
  int kind;
};
// Each entry that begins another entry comes after it: "<<" after "<<=", and ">>" after ">>>",
// ">>=" and ">>>=". The first match therefore takes the longest operator.
constexpr LongOperator kLongOperators[] = {
    {"<<=", 3, TK_SHL_ASSIGN}, {">>=", 3, TK_SHR_ASSIGN}, {">>>=", 4, TK_USHR_ASSIGN},
    {">>>", 3, TK_USHR},       {"===", 3, TK_STRICT_EQ},  {"!==", 3, TK_STRICT_NE},
    {"&&", 2, TK_LOGICAL_AND}, {"||", 2, TK_LOGICAL_OR},  {"<<", 2, TK_SHL},
    {">>", 2, TK_SHR},         {"--", 2, TK_DEC},         {"++", 2, TK_INC},
};

// Bytes past the end read as 0, so a candidate that would run past the text simply fails to match.
bool matches(const Lexer* lx, const char* p, const char* text, int n) {
  for (int i = 0; i < n; ++i)
    if (at(lx, p + i) != static_cast<unsigned char>(text[i])) return false;
  return true;
}

}  // namespace

// The text is cut at its first NUL within length. A null text gives an empty range, so the first
// token is TK_END.
void lexer_init(Lexer* lx, const char* text, std::size_t length) {
  const void* nul = text ? std::memchr(text, 0, length) : nullptr;
  lx->source = text;
  lx->cursor = text;
  lx->end = nul ? static_cast<const char*>(nul) : text + (text ? length : 0);
  lx->line = 1;
  lx->current = Token{};
  lx->previous_kind = TK_END;
}

int next_token(Lexer* lx) {
  skip_blanks_and_comments(lx);
  Token t;
  t.text = lx->cursor;
  // One byte is the default length, so punctuation and lone operators need not set it.
  t.length = 1;
  const char* p = lx->cursor;
  const char* after = nullptr;
  unsigned char c = at(lx, p);
  // Since lexer_init ends the text at its first NUL, a 0 byte here always means the end of the
  // text.
  if (c == 0) {
    t.kind = TK_END;
    t.length = 0;
  } else if (is_digit(c)) {
    t.kind = TK_NUMBER;
    unsigned char x = at(lx, p + 1);
    // "0x" with no hex digits after it still forms a number token of length 2.
    if (c == '0' && (x == 'x' || x == 'X')) {
      const char* s = p + 2;
      while (is_hex(at(lx, s))) ++s;
      t.length = static_cast<int>(s - p);
    } else {
      t.length = scan_decimal(lx, p);
    }
  } else if (c == '\'' || c == '"') {
    const char* s = p + 1;
    // An unclosed literal runs to the end of the text.
    while (s < lx->end && static_cast<unsigned char>(*s) != c) {
      // Line feeds inside a literal are source lines too; counting them keeps
      // the lines of later messages and of the line map true.
      if (*s == '\n') ++lx->line;
      if (*s == '\\') {
        unsigned char n = at(lx, s + 1);
        // Only these escapes are skipped as pairs, so an escaped quote does not end the literal.
        // Any other backslash advances one byte, and a following line feed is then still counted.
        if (n == c || n == 'b' || n == 'f' || n == 'n' || n == 'r' || n == 't' || n == 'v' || n == '\\') {
          s += 2;
          continue;
        }
      }
      ++s;
    }
    t.kind = TK_STRING;
    t.text = p + 1;
    t.length = static_cast<int>(s - (p + 1));
    after = s < lx->end ? s + 1 : s;  // past the closing quote when there is one
  } else if (is_name_start(c)) {
    const char* s = p + 1;
    while (is_name_byte(at(lx, s))) ++s;
    t.length = static_cast<int>(s - p);
    // Names that start with '_' or '$' can never be keywords, so the lookup is skipped for them.
    t.kind = is_letter(c) ? keyword_kind(p, t.length) : TK_NAME;
  } else if (int k = single_char_kind(c); k >= 0) {
    t.kind = k;
  } else {
    t.kind = -1;
    // The longer operators are tried first, so "<<=" is not read as "<" or as "<<".
    for (const LongOperator& op : kLongOperators) {
      if (matches(lx, p, op.text, op.length)) {
        t.kind = op.kind;
        t.length = op.length;
        break;
      }
    }
    // "&=" "|=" "<=" ">=" "-=" "+=" come from the simple rule below.
    int alone, with_eq;
    // For example "+=" gives TK_PLUS_ASSIGN with length 2, while "++" was already taken from the
    // long table.
    if (t.kind < 0 && simple_operator(c, &alone, &with_eq)) {
      if (at(lx, p + 1) == '=') {
        t.kind = with_eq;
        t.length = 2;
      } else {
        t.kind = alone;
      }
    }
    // Any other byte, such as '#', becomes a one-byte TK_UNKNOWN, so the cursor still moves
    // forward.
    if (t.kind < 0) t.kind = TK_UNKNOWN;
  }
  // String tokens need `after`, because their text starts after the opening quote and their length
  // leaves out the closing quote.
  lx->cursor = after ? after : t.text + t.length;
  lx->previous_kind = lx->current.kind;
  lx->current = t;
  return t.kind;
}

// The copy's cursor, line count and current token are thrown away, so peeking any number of times
// changes nothing.
int peek_token(const Lexer* lx) {
  Lexer copy = *lx;
  return next_token(&copy);
}

// No escape yields more bytes than it consumes, so a buffer of `length` bytes always suffices. The
// count from a run with a null out equals what a later run writes.
std::size_t decode_string_literal(const char* text, std::size_t length, char* out) {
  std::size_t n = 0;
  auto put = [&](char c) {
    if (out) out[n] = c;
    ++n;
  };
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  while (i < length) {
    unsigned char c = s[i];
    // A lone backslash as the last byte is copied unchanged.
    if (c != '\\' || i + 1 == length) {
      put(static_cast<char>(c));
      ++i;
      continue;
    }
    unsigned char e = s[i + 1];
    std::size_t rest = length - (i + 2);  // bytes after the escape letter
    switch (e) {
      // A backslash before a line feed keeps the line feed in the decoded text.
      case '\n': put('\n'); i += 2; break;
      case '"': case '\'': case '\\': put(static_cast<char>(e)); i += 2; break;
      case 'b': put(8); i += 2; break;
      case 'f': put(12); i += 2; break;
      case 'n': put(10); i += 2; break;
      case 'r': put(13); i += 2; break;
      case 't': put(9); i += 2; break;
      case 'v': put(11); i += 2; break;
      case 'x':
        // A rest of at least 2 keeps s[i + 2] and s[i + 3] inside the text. For example "\x41"
        // yields 4 * 16 + 1 = 65.
        if (rest >= 2 && is_hex(s[i + 2]) && is_hex(s[i + 3])) {
          put(static_cast<char>(hex_digit_value(s[i + 2]) * 16 + hex_digit_value(s[i + 3])));
          i += 4;
        } else {
          // With too few hex digits, the escape yields a 0 byte and consumes only the backslash
          // and its letter. The bytes after it are then read as plain text.
          put(0);
          i += 2;
        }
        break;
      case 'u':
        if (rest >= 4 && is_hex(s[i + 2]) && is_hex(s[i + 3]) && is_hex(s[i + 4]) && is_hex(s[i + 5])) {
          // Only the low byte of the code unit survives.
          put(static_cast<char>(hex_digit_value(s[i + 4]) * 16 + hex_digit_value(s[i + 5])));
          i += 6;
        } else {
          put(0);
          i += 2;
        }
        break;
      case 'c':
        if (rest >= 1) {
          // Keeps the low five bits of the next byte: 'J' (74) & 0x1f gives 10.
          put(static_cast<char>(s[i + 2] & 0x1f));
          i += 3;
        } else {
          put('\\');
          put('c');
          i += 2;
        }
        break;
      default:
        // Unknown escapes keep both bytes, so "\q" stays as "\q".
        put('\\');
        put(static_cast<char>(e));
        i += 2;
        break;
    }
  }
  return n;
}

const char* keyword_text(int kind) {
  // This range is exactly the kinds that map onto kKeywords, following the TK_NAME + 1 + i rule.
  if (kind > TK_NAME && kind <= TK_UNDEFINED) return kKeywords[kind - TK_NAME - 1];
  return nullptr;
}

const char* token_name(int kind) {
  static const char* const kOperatorNames[] = {
      "TK_END", "TK_UNKNOWN", "TK_COLON", "TK_SEMICOLON", "TK_COMMA", "TK_ASSIGN",
      "TK_LBRACE", "TK_RBRACE", "TK_LPAREN", "TK_RPAREN", "TK_LBRACKET", "TK_RBRACKET",
      "TK_STAR", "TK_PLUS", "TK_MINUS", "TK_SLASH", "TK_PERCENT", "TK_AMP", "TK_PIPE",
      "TK_CARET", "TK_DOT", "TK_QUESTION", "TK_BANG", "TK_TILDE", "TK_LT", "TK_GT",
      "TK_SHL", "TK_SHR", "TK_DEC", "TK_INC", "TK_PLUS_ASSIGN", "TK_MINUS_ASSIGN",
      "TK_STAR_ASSIGN", "TK_SLASH_ASSIGN", "TK_AMP_ASSIGN", "TK_PIPE_ASSIGN",
      "TK_PERCENT_ASSIGN", "TK_CARET_ASSIGN", "TK_EQ", "TK_NE", "TK_LE", "TK_GE",
      "TK_LOGICAL_AND", "TK_LOGICAL_OR", "TK_STRICT_EQ", "TK_STRICT_NE", "TK_SHL_ASSIGN",
      "TK_SHR_ASSIGN", "TK_USHR", "TK_USHR_ASSIGN", "TK_UNARY_PLUS", "TK_UNARY_MINUS",
      "TK_POST_INC", "TK_POST_DEC", "TK_TILDE_ASSIGN",
  };
  static const char* const kKeywordNames[] = {
      "TK_BREAK", "TK_CASE", "TK_CATCH", "TK_CONTINUE", "TK_DEBUGGER", "TK_DEFAULT",
      "TK_DELETE", "TK_DO", "TK_ELSE", "TK_FALSE", "TK_FINALLY", "TK_FOR", "TK_FUNCTION",
      "TK_IF", "TK_IN", "TK_INSTANCEOF", "TK_NEW", "TK_NULL", "TK_RETURN", "TK_SWITCH",
      "TK_THIS", "TK_THROW", "TK_TRUE", "TK_TRY", "TK_TYPEOF", "TK_VAR", "TK_VOID",
      "TK_WHILE", "TK_WITH", "TK_LET", "TK_UNDEFINED",
  };
  // kOperatorNames is indexed by kind from 0 to 54, so its order must match the enum numbering.
  // Kinds from 55 to 199, and those above 233, give "?".
  if (kind >= 0 && kind <= TK_TILDE_ASSIGN) return kOperatorNames[kind];
  if (kind == TK_NUMBER) return "TK_NUMBER";
  if (kind == TK_STRING) return "TK_STRING";
  if (kind == TK_NAME) return "TK_NAME";
  if (kind > TK_NAME && kind <= TK_UNDEFINED) return kKeywordNames[kind - TK_NAME - 1];
  return "?";
}

}  // namespace corvane

/*
 * One forward pass over the tokens lists top-level var/let names as variables, and each named or
 * assigned function with its parameters and span. A single depth counter for all bracket kinds
 * marks the top level, and after_matching finds where a parameter list and a body close.
 */
#include "lsp/script_symbols.h"

#include "engine/lexer.h"

namespace corvane {

// Example: a function f with parameters a and b gives "f(a, b)"; a variable gives its bare name.
std::string ScriptSymbol::signature() const {
  if (kind != FUNCTION) return name;
  std::string s = name + "(";
  for (std::size_t i = 0; i < parameters.size(); ++i) s += (i ? ", " : "") + parameters[i];
  return s + ")";
}

namespace {

// The token after the bracket that token `open` opens, or the end.
std::size_t after_matching(const std::vector<ScriptToken>& t, std::size_t open) {
  // All bracket kinds share one depth, so the result is the token after the closer that brings the
  // depth back to zero.
  int depth = 0;
  for (std::size_t i = open; i < t.size(); ++i) {
    int k = t[i].kind;
    if (k == TK_LPAREN || k == TK_LBRACKET || k == TK_LBRACE) ++depth;
    if (k == TK_RPAREN || k == TK_RBRACKET || k == TK_RBRACE)
      if (--depth == 0) return i + 1;
  }
  // With unbalanced brackets this is the index of the last token, the TK_END token.
  return t.size() - 1;
}

}  // namespace

std::vector<ScriptSymbol> script_symbols(std::string_view source, const std::vector<ScriptToken>& t) {
  std::vector<ScriptSymbol> out;
  int depth = 0;
  bool declaring = false;
  for (std::size_t i = 0; i + 1 < t.size(); ++i) {
    int k = t[i].kind;
    if (k == TK_LPAREN || k == TK_LBRACKET || k == TK_LBRACE) ++depth;
    if (k == TK_RPAREN || k == TK_RBRACKET || k == TK_RBRACE) --depth;
    if (k == TK_SEMICOLON) declaring = false;
    if ((k == TK_VAR || k == TK_LET) && depth == 0) declaring = true;

    if (k == TK_FUNCTION) {
      // `function f(...)`, or an unnamed one given to `f =`, `var f =` or `f:`.
      std::size_t name = SIZE_MAX, p = i + 1;
      if (t[p].kind == TK_NAME) name = p++;
      else if (i >= 2 && t[i - 2].kind == TK_NAME && (t[i - 1].kind == TK_ASSIGN || t[i - 1].kind == TK_COLON))
        name = i - 2;
      // An unnamed function that is not assigned by `=` or `:`, or one without a `(` after its
      // name, is left out.
      if (name == SIZE_MAX || t[p].kind != TK_LPAREN) continue;
      ScriptSymbol s;
      s.kind = ScriptSymbol::FUNCTION;
      s.name = std::string(t[name].text(source));
      std::size_t close = after_matching(t, p) - 1;
      for (std::size_t j = p + 1; j < close; ++j)
        if (t[j].kind == TK_NAME) s.parameters.emplace_back(t[j].text(source));
      s.name_offset = t[name].offset;
      s.name_length = t[name].length;
      s.begin = t[i].offset;
      // Without a braced body, the span ends at the closer of the parameter list.
      std::size_t body_end = t[close + 1].kind == TK_LBRACE ? after_matching(t, close + 1) - 1 : close;
      s.end = t[body_end].offset + t[body_end].length;
      // A variable holding it is listed once, as the function.
      if (!out.empty() && out.back().kind == ScriptSymbol::VARIABLE && out.back().name_offset == s.name_offset)
        out.pop_back();
      out.push_back(std::move(s));
    } else if (k == TK_NAME && declaring && depth == 0 &&
               (t[i - 1].kind == TK_VAR || t[i - 1].kind == TK_LET || t[i - 1].kind == TK_COMMA)) {
      ScriptSymbol s;
      s.name = std::string(t[i].text(source));
      s.name_offset = s.begin = t[i].offset;
      s.name_length = t[i].length;
      s.end = s.begin + s.name_length;
      out.push_back(std::move(s));
    }
  }
  return out;
}

}  // namespace corvane

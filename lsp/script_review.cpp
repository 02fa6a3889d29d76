// One pass over the tokens keeps a stack of the scopes the run will open
// (blocks, function bodies, the scope of a `for`/`while`/`switch`), so a name
// can be matched with the declaration it reaches. Names inside a function
// body are looked up where the function is called, so the search for an
// enclosing declaration ends at the function's own scope. Value kinds come
// from literals only: a name has a kind when every assignment to it in the
// file gives it a literal of that kind.
#include "lsp/script_review.h"

#include <map>
#include <optional>

#include "engine/lexer.h"

namespace corvane {

namespace {

enum class Kind { UNKNOWN, NUMBER, STRING, BOOLEAN, OBJECT };

struct Scope {
  enum Type { BLOCK, FUNCTION, OBJECT, STATEMENT } type = BLOCK;
  std::map<std::string, std::size_t, std::less<>> declared;  // name -> declaring token
  std::map<std::string, std::vector<std::size_t>, std::less<>> early;  // uses before any declaration here
  std::size_t open_bracket = 0;  // index in the bracket stack when opened
  bool body_pending = false;     // STATEMENT: its header closed, the body not begun
  bool single_body = false;      // STATEMENT: the body is one statement, ended by `;`
  bool ends_statement = false;   // BLOCK: the braced body of the STATEMENT below it
};

bool ends_operand(int k) {
  return k == TK_NAME || k == TK_NUMBER || k == TK_STRING || k == TK_RPAREN || k == TK_RBRACKET || k == TK_TRUE ||
         k == TK_FALSE || k == TK_NULL || k == TK_UNDEFINED || k == TK_THIS;
}

class Reviewer {
 public:
  Reviewer(std::string_view source, const std::vector<ScriptToken>& tokens)
      : src_(source), t_(tokens), match_(tokens.size(), SIZE_MAX) {}

  std::vector<ScriptFinding> run() {
    match_brackets();
    learn_kinds();
    scopes_.push_back(Scope{});
    for (std::size_t i = 0; i + 1 < t_.size(); ++i) step(i);
    check_operators();
    return std::move(out_);
  }

 private:
  std::string_view src_;
  const std::vector<ScriptToken>& t_;
  std::vector<std::size_t> match_;  // opener <-> closer
  std::map<std::string, Kind, std::less<>> kinds_;
  std::vector<Scope> scopes_;
  std::vector<std::size_t> brackets_;  // open ( [ { tokens
  std::vector<ScriptFinding> out_;
  // Parsing context carried from token to token.
  int statement_keyword_ = 0;        // for/while/switch waiting for its `(`
  std::size_t header_paren_ = SIZE_MAX;  // the `(` of that statement's header
  bool in_case_label_ = false;
  bool function_pending_ = false;    // after `function`, before its body
  std::vector<std::size_t> params_;
  bool in_params_ = false;
  int declaring_ = 0;                // var/let: the next name is declared
  std::size_t declaration_depth_ = 0;

  int kind(std::size_t i) const { return i < t_.size() ? t_[i].kind : TK_END; }
  std::string name(std::size_t i) const { return std::string(t_[i].text(src_)); }

  void add(std::size_t token, ScriptFinding::Severity sev, std::string message) {
    out_.push_back({t_[token].offset, t_[token].length, sev, std::move(message)});
  }

  void match_brackets() {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < t_.size(); ++i) {
      int k = t_[i].kind;
      if (k == TK_LPAREN || k == TK_LBRACKET || k == TK_LBRACE) {
        open.push_back(i);
      } else if ((k == TK_RPAREN || k == TK_RBRACKET || k == TK_RBRACE) && !open.empty()) {
        match_[open.back()] = i;
        match_[i] = open.back();
        open.pop_back();
      }
    }
  }

  // The kind of the literal that is the whole value at token i, if any.
  std::optional<Kind> literal_at(std::size_t i) const {
    int k = kind(i);
    std::size_t end = i;
    Kind v;
    if (k == TK_STRING) v = Kind::STRING;
    else if (k == TK_NUMBER) v = Kind::NUMBER;
    else if (k == TK_TRUE || k == TK_FALSE) v = Kind::BOOLEAN;
    else if ((k == TK_LBRACE || k == TK_LBRACKET) && match_[i] != SIZE_MAX) v = Kind::OBJECT, end = match_[i];
    else return std::nullopt;
    int after = kind(end + 1);
    bool whole = after == TK_SEMICOLON || after == TK_COMMA || after == TK_RPAREN || after == TK_RBRACE ||
                 after == TK_END || t_[end + 1].starts_line;
    if (!whole) return std::nullopt;
    return v;
  }

  void learn(const std::string& n, Kind k) {
    auto [it, fresh] = kinds_.emplace(n, k);
    if (!fresh && it->second != k) it->second = Kind::UNKNOWN;
  }

  void learn_kinds() {
    for (std::size_t i = 0; i + 1 < t_.size(); ++i) {
      if (t_[i].kind != TK_NAME || (i > 0 && kind(i - 1) == TK_DOT)) continue;
      int next = kind(i + 1);
      if (next == TK_ASSIGN) {
        learn(name(i), literal_at(i + 2).value_or(Kind::UNKNOWN));
      } else if (next == TK_IN && i > 0 && (kind(i - 1) == TK_LPAREN || kind(i - 1) == TK_VAR || kind(i - 1) == TK_LET)) {
        learn(name(i), Kind::STRING);  // a for-in variable holds property names
      }
    }
    // Parameters can hold anything.
    for (std::size_t i = 0; i + 1 < t_.size(); ++i) {
      if (t_[i].kind != TK_FUNCTION) continue;
      std::size_t p = i + 1;
      if (kind(p) == TK_NAME) ++p;
      if (kind(p) != TK_LPAREN || match_[p] == SIZE_MAX) continue;
      for (std::size_t j = p + 1; j < match_[p]; ++j)
        if (t_[j].kind == TK_NAME) kinds_[name(j)] = Kind::UNKNOWN;
    }
  }

  // ---- scopes -------------------------------------------------------------------

  Scope& innermost_named() {
    for (std::size_t s = scopes_.size(); s-- > 0;)
      if (scopes_[s].type != Scope::OBJECT) return scopes_[s];
    return scopes_.front();
  }

  void declare(std::size_t token, const char* keyword) {
    Scope& s = innermost_named();
    std::string n = name(token);
    if (s.declared.count(n)) return;
    auto early = s.early.find(n);
    if (early != s.early.end()) {
      // At the top level there is no outer name to fall back on.
      std::string meaning = &s == &scopes_.front() ? "here '" + n + "' does not exist yet"
                                                   : "here it still names an outer '" + n + "'";
      for (std::size_t use : early->second)
        add(use, ScriptFinding::WARNING,
            "'" + n + "' is used before its " + keyword + " on line " + std::to_string(t_[token].line + 1) +
                " in the same scope: " + meaning + " (a declaration takes effect only when it runs)");
      s.early.erase(early);
    }
    s.declared.emplace(n, token);
  }

  void use(std::size_t token) {
    std::string n = name(token);
    for (std::size_t s = scopes_.size(); s-- > 0;) {
      Scope& sc = scopes_[s];
      if (sc.type == Scope::OBJECT) continue;
      if (sc.declared.count(n)) return;
      sc.early[n].push_back(token);
      if (sc.type == Scope::FUNCTION) return;
    }
  }

  // Whether a scope of this type is around, within the current function.
  bool inside(Scope::Type type) const {
    for (std::size_t s = scopes_.size(); s-- > 0;) {
      if (scopes_[s].type == Scope::FUNCTION) return type == Scope::FUNCTION;
      if (scopes_[s].type == type) return true;
    }
    return false;
  }

  void pop_scope() {
    if (scopes_.size() > 1) scopes_.pop_back();
  }

  // Ends the scopes of statements whose one-statement body just ended.
  void end_single_bodies() {
    while (scopes_.size() > 1 && scopes_.back().type == Scope::STATEMENT && scopes_.back().single_body &&
           scopes_.back().open_bracket == brackets_.size())
      pop_scope();
  }

  bool opens_object(std::size_t i) const {
    if (i == 0) return false;
    int p = t_[i - 1].kind;
    if (p == TK_RPAREN || p == TK_LBRACE || p == TK_RBRACE || p == TK_SEMICOLON || p == TK_ELSE || p == TK_DO)
      return false;
    if (p == TK_COLON) return !in_case_label_after_colon_;
    return true;
  }
  bool in_case_label_after_colon_ = false;

  void step(std::size_t i) {
    const ScriptToken& tok = t_[i];
    int k = tok.kind;
    // A statement scope whose header just closed takes a braced or a single body.
    if (!scopes_.empty() && scopes_.back().type == Scope::STATEMENT && scopes_.back().body_pending) {
      scopes_.back().body_pending = false;
      scopes_.back().single_body = k != TK_LBRACE;
    }
    switch (k) {
      case TK_FOR:
      case TK_WHILE:
      case TK_SWITCH:
        statement_keyword_ = k;
        break;
      case TK_FUNCTION:
        function_pending_ = true;
        params_.clear();
        // A named function, also inside an expression, is a variable of the current scope.
        if (kind(i + 1) == TK_NAME) declare(i + 1, "definition");
        break;
      case TK_LPAREN:
        brackets_.push_back(i);
        if (function_pending_) {
          in_params_ = true;
        } else if (statement_keyword_) {
          Scope s;
          s.type = Scope::STATEMENT;
          s.open_bracket = brackets_.size() - 1;
          scopes_.push_back(s);
          header_paren_ = i;
          statement_keyword_ = 0;
        }
        break;
      case TK_RPAREN:
        if (!brackets_.empty()) brackets_.pop_back();
        // A declaration inside a header ends with it (`for (var k in o)`).
        if (brackets_.size() < declaration_depth_) declaring_ = 0;
        if (in_params_) in_params_ = false;
        if (i == match_[header_paren_] && header_paren_ != SIZE_MAX) {
          for (std::size_t s = scopes_.size(); s-- > 0;)
            if (scopes_[s].type == Scope::STATEMENT && scopes_[s].open_bracket == brackets_.size()) {
              scopes_[s].body_pending = true;
              break;
            }
          header_paren_ = SIZE_MAX;
        }
        break;
      case TK_LBRACKET:
        brackets_.push_back(i);
        break;
      case TK_RBRACKET:
        if (!brackets_.empty()) brackets_.pop_back();
        break;
      case TK_LBRACE: {
        Scope s;
        if (function_pending_) {
          s.type = Scope::FUNCTION;
          function_pending_ = false;
        } else {
          s.type = opens_object(i) ? Scope::OBJECT : Scope::BLOCK;
          if (scopes_.back().type == Scope::STATEMENT && !scopes_.back().single_body &&
              scopes_.back().open_bracket == brackets_.size())
            s.ends_statement = true;
        }
        in_case_label_after_colon_ = false;
        brackets_.push_back(i);
        s.open_bracket = brackets_.size();
        scopes_.push_back(s);
        if (s.type == Scope::FUNCTION)
          for (std::size_t p : params_) declare(p, "parameter");
        params_.clear();
        break;
      }
      case TK_RBRACE: {
        declaring_ = 0;
        // Statements with one-statement bodies inside this block end here too.
        while (scopes_.size() > 1 && scopes_.back().type == Scope::STATEMENT && scopes_.back().open_bracket >= brackets_.size())
          pop_scope();
        bool ends = scopes_.back().ends_statement;
        pop_scope();
        if (!brackets_.empty()) brackets_.pop_back();
        if (ends && scopes_.back().type == Scope::STATEMENT) pop_scope();
        end_single_bodies();
        break;
      }
      case TK_SEMICOLON:
        declaring_ = 0;
        if (header_paren_ == SIZE_MAX) end_single_bodies();
        break;
      case TK_VAR:
      case TK_LET:
        declaring_ = k;
        declaration_depth_ = brackets_.size();
        break;
      case TK_IN:
        declaring_ = 0;
        break;
      case TK_CASE:
      case TK_DEFAULT:
        in_case_label_ = true;
        break;
      case TK_COLON:
        in_case_label_after_colon_ = in_case_label_;
        in_case_label_ = false;
        break;
      case TK_BREAK:
      case TK_CONTINUE:
        if (!inside(Scope::STATEMENT))
          add(i, ScriptFinding::ERROR,
              std::string("misplaced '") + (k == TK_BREAK ? "break" : "continue") +
                  "' (the run stops here: no loop or switch around it)");
        break;
      case TK_RETURN:
        if (!inside(Scope::FUNCTION))
          add(i, ScriptFinding::ERROR, "cannot return (the run stops here: no function around it)");
        break;
      case TK_INC:
      case TK_DEC:
        if (tok.starts_line && i > 0 && ends_operand(t_[i - 1].kind)) {
          std::string op(tok.text(src_));
          std::string target = t_[i - 1].kind == TK_NAME ? "'" + name(i - 1) + "'" : "the value before it";
          add(i, ScriptFinding::WARNING,
              "this " + op + " continues the line before as a postfix operator and changes " + target +
                  ", not what follows (there is no line-break rule): end the line before with ';'");
        }
        break;
      case TK_NAME:
        name_token(i);
        break;
      default:
        break;
    }
  }

  void name_token(std::size_t i) {
    int prev = i > 0 ? t_[i - 1].kind : TK_END;
    if (prev == TK_DOT) return;
    if (in_case_label_) return;  // case values are read from the global object when compiling
    if (in_params_) {
      params_.push_back(i);
      return;
    }
    if (prev == TK_FUNCTION) return;
    // A key of an object literal.
    if (scopes_.back().type == Scope::OBJECT && kind(i + 1) == TK_COLON && (prev == TK_LBRACE || prev == TK_COMMA))
      return;
    if (declaring_ && brackets_.size() == declaration_depth_ &&
        (prev == TK_VAR || prev == TK_LET || prev == TK_COMMA)) {
      declare(i, declaring_ == TK_VAR ? "var" : "let");
      return;
    }
    use(i);
  }

  // ---- operators on values of known kinds ------------------------------------------

  Kind left_kind(std::size_t op) const {
    if (op == 0) return Kind::UNKNOWN;
    std::size_t i = op - 1;
    int k = t_[i].kind;
    if ((k == TK_RBRACE || k == TK_RBRACKET) && match_[i] != SIZE_MAX) {
      std::size_t open = match_[i];
      // [..] after a value is an index, not an array.
      if (open > 0 && ends_operand(t_[open - 1].kind)) return Kind::UNKNOWN;
      return Kind::OBJECT;
    }
    if (i > 0 && (t_[i - 1].kind == TK_DOT || t_[i - 1].kind == TK_TYPEOF)) return Kind::UNKNOWN;
    return token_kind(i);
  }

  Kind right_kind(std::size_t op) const {
    std::size_t i = op + 1;
    int k = kind(i);
    if (k == TK_LBRACE || k == TK_LBRACKET) {
      std::size_t close = match_[i];
      if (close == SIZE_MAX) return Kind::UNKNOWN;
      int after = kind(close + 1);
      return after == TK_DOT || after == TK_LBRACKET ? Kind::UNKNOWN : Kind::OBJECT;
    }
    int after = kind(i + 1);
    if (after == TK_DOT || after == TK_LPAREN || after == TK_LBRACKET) return Kind::UNKNOWN;
    return token_kind(i);
  }

  Kind token_kind(std::size_t i) const {
    switch (t_[i].kind) {
      case TK_STRING: return Kind::STRING;
      case TK_NUMBER: return Kind::NUMBER;
      case TK_TRUE:
      case TK_FALSE: return Kind::BOOLEAN;
      case TK_NAME: {
        auto it = kinds_.find(t_[i].text(src_));
        return it == kinds_.end() ? Kind::UNKNOWN : it->second;
      }
      default: return Kind::UNKNOWN;
    }
  }

  static bool absent(int k) { return k == TK_NULL || k == TK_UNDEFINED; }

  void check_operators() {
    for (std::size_t i = 1; i + 1 < t_.size(); ++i) {
      int k = t_[i].kind;
      if (k == TK_PLUS) {
        if (!ends_operand(t_[i - 1].kind) && t_[i - 1].kind != TK_RBRACE) continue;  // unary plus
        Kind l = left_kind(i), r = right_kind(i);
        if (l == Kind::NUMBER && r == Kind::STRING)
          add(i, ScriptFinding::WARNING,
              "number + string stops the script with TYPE_ERROR \"implicit type conversion is prohibited\": only a "
              "string on the left converts a number (start with a string: \"\" + n)");
        else if ((l == Kind::BOOLEAN && r != Kind::UNKNOWN) || (r == Kind::BOOLEAN && l != Kind::UNKNOWN))
          add(i, ScriptFinding::WARNING,
              "+ with a boolean stops the script with TYPE_ERROR \"implicit type conversion is prohibited\"");
      } else if (k == TK_EQ || k == TK_NE || k == TK_STRICT_EQ || k == TK_STRICT_NE) {
        if (absent(t_[i - 1].kind) || absent(t_[i + 1].kind)) continue;
        Kind l = left_kind(i), r = right_kind(i);
        std::string op(t_[i].text(src_));
        if (l == Kind::OBJECT || r == Kind::OBJECT)
          add(i, ScriptFinding::WARNING,
              op + " on objects compares identity, not contents: an object or array equals only itself");
        else if (l != Kind::UNKNOWN && r != Kind::UNKNOWN && l != r)
          add(i, ScriptFinding::WARNING,
              op + " never converts: values of different types are never equal, so this is always " +
                  (k == TK_EQ || k == TK_STRICT_EQ ? "false" : "true"));
      }
    }
  }
};

}  // namespace

std::vector<ScriptFinding> review_script(std::string_view source, const std::vector<ScriptToken>& tokens) {
  return Reviewer(source, tokens).run();
}

}  // namespace corvane

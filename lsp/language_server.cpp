/*
 * Serves the language server protocol on stdin and stdout. run_language_server cuts framed
 * messages, parses them and passes each to handle, which sends requests to request and applies
 * notifications to documents_, the open texts by uri. Requests convert the client's line and
 * character to a byte offset through PositionMap, then answer from the catalog, built once from a
 * BoxEngine at construction, and from the script's own tokens and symbols, recomputed on every
 * request.
 */
#include "lsp/language_server.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>

#include "debugger/dap_framing.h"
#include "engine/lexer.h"
#include "lsp/box_catalog.h"
#include "lsp/box_engine.h"
#include "lsp/script_check.h"
#include "lsp/script_symbols.h"
#include "lsp/script_tokens.h"
#include "lsp/text_position.h"
#include "runtime/version.h"

namespace corvane {

using nlohmann::json;

namespace {

// Protocol numbers.
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int PARSE_ERROR = -32700;
// Tells the client to send the whole text on each change, which is what didChange below expects.
constexpr int SYNC_FULL = 1;
enum CompletionKind { ITEM_FUNCTION = 3, ITEM_VARIABLE = 6, ITEM_MODULE = 9, ITEM_KEYWORD = 14, ITEM_CONSTANT = 21 };
enum SymbolKind { SYMBOL_FUNCTION = 12, SYMBOL_VARIABLE = 13 };

// The statements and values the dialect has (the keywords it rejects are left out).
const char* const KEYWORDS[] = {"break", "case",   "continue", "default", "else", "false", "for",
                                "function", "if",  "in",       "let",     "null", "return", "switch",
                                "this",  "true",   "typeof",   "undefined", "var", "while"};

json position_json(const PositionMap& map, std::size_t offset) {
  TextPosition p = map.position(offset);
  return {{"line", p.line}, {"character", p.character}};
}

json range_json(const PositionMap& map, std::size_t begin, std::size_t end) {
  return {{"start", position_json(map, begin)}, {"end", position_json(map, end)}};
}

// Throws json::exception when the position is missing or mistyped; handle answers that with a
// bad-parameters error.
std::size_t offset_of(const std::string& text, const json& params) {
  const json& p = params.at("position");
  return PositionMap(text).offset({p.at("line").get<int>(), p.at("character").get<int>()});
}

bool is_name_byte(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The dotted name that ends at `end` ("Packet.Modbus" before ".is|").
std::string dotted_before(const std::string& text, std::size_t end) {
  // Walks back over name bytes and dots, then skips leading dots: in "x = .a.b" the name ending at
  // the end is "a.b", and a "(" or space stops the walk.
  std::size_t b = end;
  while (b > 0 && (is_name_byte(text[b - 1]) || text[b - 1] == '.')) --b;
  while (b < end && text[b] == '.') ++b;
  return text.substr(b, end - b);
}

// The dotted name up to the end of the word under the cursor.
std::string dotted_at(const std::string& text, std::size_t offset) {
  // Extends to the end of the word first, so a cursor inside "UART.op|en" still yields
  // "UART.open".
  std::size_t end = offset;
  while (end < text.size() && is_name_byte(text[end])) ++end;
  return dotted_before(text, end);
}

// The last segment of the dotted name under the cursor: "UART.open" gives "open".
std::string word_at(const std::string& text, std::size_t offset) {
  std::string d = dotted_at(text, offset);
  std::size_t dot = d.rfind('.');
  return dot == std::string::npos ? d : d.substr(dot + 1);
}

json markdown(const std::string& value) { return {{"kind", "markdown"}, {"value", value}}; }

std::string code_block(const std::vector<std::string>& lines) {
  std::string s = "```js\n";
  for (const std::string& l : lines) s += l + "\n";
  return s + "```";
}

std::string entry_markdown(const CatalogEntry& c) {
  // Entries with no forms, such as modules, show just their name.
  std::string s = c.signatures.empty() ? code_block({c.name}) : code_block(c.signatures);
  if (!c.doc.empty()) s += "\n\n" + c.doc;
  return s;
}

std::string last_segment(const std::string& name) {
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// "f(a, b)" -> {"a", "b"}.
std::vector<std::string> parameters_of(const std::string& signature) {
  std::vector<std::string> out;
  std::size_t open = signature.find('('), close = signature.rfind(')');
  // No parentheses, or nothing between them as in "g()", gives no parameters; spaces after a comma
  // are dropped, trailing ones kept.
  if (open == std::string::npos || close == std::string::npos || close <= open + 1) return out;
  std::string inner = signature.substr(open + 1, close - open - 1), cur;
  for (char c : inner) {
    if (c == ',') {
      out.push_back(cur);
      cur.clear();
    } else if (c != ' ' || !cur.empty()) {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

}  // namespace

// The catalog reads the engine's globals once here; the engine stays alive in box_ for the
// server's life.
LanguageServer::LanguageServer()
    : box_(std::make_unique<BoxEngine>()), catalog_(std::make_unique<BoxCatalog>(box_->get())) {}

LanguageServer::~LanguageServer() = default;

std::vector<json> LanguageServer::handle(const json& message) {
  std::vector<json> out;
  if (!message.is_object() || !message.contains("method")) return out;  // a response to us: none are asked
  const std::string method = message.value("method", "");
  const json params = message.contains("params") ? message["params"] : json::object();
  // A message with an id is a request and always gets exactly one reply; a discarded result marks
  // a method this server does not know.
  if (message.contains("id")) {
    json reply = {{"jsonrpc", "2.0"}, {"id", message["id"]}};
    try {
      json result = request(method, params);
      if (result.is_discarded())
        reply["error"] = {{"code", METHOD_NOT_FOUND}, {"message", "no such method: " + method}};
      else
        reply["result"] = result;
    } catch (const json::exception& e) {
      // The protocol's invalid-parameters code, for any at() or get() that failed on the params.
      reply["error"] = {{"code", -32602}, {"message", std::string("bad parameters: ") + e.what()}};
    }
    out.push_back(reply);
    return out;
  }
  try {
    if (method == "textDocument/didOpen") {
      const json& d = params.at("textDocument");
      std::string uri = d.at("uri");
      documents_[uri] = d.at("text").get<std::string>();
      out.push_back(diagnostics(uri));
    } else if (method == "textDocument/didChange") {
      std::string uri = params.at("textDocument").at("uri");
      // Full synchronisation: the last change holds the whole text.
      const json& changes = params.at("contentChanges");
      // An empty change list keeps the old text but still republishes its diagnostics.
      if (!changes.empty()) documents_[uri] = changes.back().at("text").get<std::string>();
      out.push_back(diagnostics(uri));
    } else if (method == "textDocument/didClose") {
      std::string uri = params.at("textDocument").at("uri");
      documents_.erase(uri);
      // An empty list clears the markers the client shows for the closed document.
      out.push_back({{"jsonrpc", "2.0"},
                     {"method", "textDocument/publishDiagnostics"},
                     {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
    } else if (method == "exit") {
      // Only sets the flag; run_language_server stops after writing this batch's replies.
      exited_ = true;
    }
  } catch (const json::exception&) {
    // A malformed notification gets no answer by the protocol's rules.
  }
  return out;
}

json LanguageServer::request(const std::string& method, const json& params) {
  // Each advertised capability has a branch below; "." starts member completion, "(" and "," start
  // signature help.
  if (method == "initialize") {
    return {{"capabilities",
             {{"textDocumentSync", {{"openClose", true}, {"change", SYNC_FULL}}},
              {"completionProvider", {{"triggerCharacters", {"."}}}},
              {"hoverProvider", true},
              {"signatureHelpProvider", {{"triggerCharacters", {"(", ","}}}},
              {"documentSymbolProvider", true},
              {"definitionProvider", true}}},
            {"serverInfo", {{"name", "corvane-run"}, {"version", CORVANE_VERSION}}}};
  }
  if (method == "shutdown") {
    shut_down_ = true;
    // The reply carries a null result.
    return nullptr;
  }
  if (method.rfind("textDocument/", 0) != 0) return json::value_t::discarded;
  std::string uri = params.at("textDocument").at("uri");
  auto doc = documents_.find(uri);
  const std::string empty;
  // A uri never opened is answered against an empty text instead of failing.
  const std::string& text = doc == documents_.end() ? empty : doc->second;
  if (method == "textDocument/completion") return completion(text, offset_of(text, params));
  if (method == "textDocument/hover") return hover(text, offset_of(text, params));
  if (method == "textDocument/signatureHelp") return signature_help(text, offset_of(text, params));
  if (method == "textDocument/documentSymbol") return document_symbols(text);
  if (method == "textDocument/definition") return definition(uri, text, offset_of(text, params));
  return json::value_t::discarded;
}

json LanguageServer::diagnostics(const std::string& uri) const {
  const std::string& text = documents_.at(uri);
  PositionMap map(text);
  json list = json::array();
  // Each finding's offset and length become a range, and its severity is sent as its number.
  for (const ScriptFinding& f : check_script(text, script_tokens(text))) {
    list.push_back({{"range", range_json(map, f.offset, f.offset + f.length)},
                    {"severity", static_cast<int>(f.severity)},
                    {"source", "corvane"},
                    {"message", f.message}});
  }
  return {{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", uri}, {"diagnostics", list}}}};
}

json LanguageServer::completion(const std::string& text, std::size_t offset) const {
  json items = json::array();
  std::size_t word = offset;
  while (word > 0 && is_name_byte(text[word - 1])) --word;
  auto add_entry = [&](const CatalogEntry* c) {
    int kind = c->kind == CatalogEntry::FUNCTION ? ITEM_FUNCTION
               : c->kind == CatalogEntry::MODULE ? ITEM_MODULE
               : c->kind == CatalogEntry::CONSTANT ? ITEM_CONSTANT : ITEM_VARIABLE;
    json item = {{"label", last_segment(c->name)}, {"kind", kind}};
    if (!c->signatures.empty()) item["detail"] = c->signatures.front();
    if (!c->doc.empty()) item["documentation"] = markdown(c->doc);
    items.push_back(item);
  };
  // After a dot the owner is the dotted name before it: "UART.op|" gives owner "UART" and lists
  // only its members.
  if (word > 0 && text[word - 1] == '.') {
    std::string owner = dotted_before(text, word - 1);
    for (const CatalogEntry* c : catalog_->members(owner)) add_entry(c);
    return {{"isIncomplete", false}, {"items", items}};
  }
  // Without a dot: the box's globals, the dialect's keywords and the script's own names, all in
  // one list.
  for (const CatalogEntry* c : catalog_->members("")) add_entry(c);
  for (const char* k : KEYWORDS) items.push_back({{"label", k}, {"kind", ITEM_KEYWORD}});
  for (const ScriptSymbol& s : script_symbols(text, script_tokens(text)))
    items.push_back({{"label", s.name},
                     {"kind", s.kind == ScriptSymbol::FUNCTION ? ITEM_FUNCTION : ITEM_VARIABLE},
                     {"detail", s.signature()}});
  return {{"isIncomplete", false}, {"items", items}};
}

json LanguageServer::hover(const std::string& text, std::size_t offset) const {
  // Null unless the cursor is on a name byte or just after one; an offset equal to the text's size
  // still counts, so the last word can be hovered.
  if (offset > text.size() || (offset < text.size() && !is_name_byte(text[offset]) &&
                               (offset == 0 || !is_name_byte(text[offset - 1]))))
    return nullptr;
  std::string name = dotted_at(text, offset);
  if (const CatalogEntry* c = catalog_->find(name)) return {{"contents", markdown(entry_markdown(*c))}};
  // Catalog names win; script functions are tried only for undotted names.
  if (name.find('.') == std::string::npos)
    for (const ScriptSymbol& s : script_symbols(text, script_tokens(text)))
      if (s.kind == ScriptSymbol::FUNCTION && s.name == name)
        return {{"contents", markdown(code_block({"function " + s.signature()}))}};
  return nullptr;
}

json LanguageServer::signature_help(const std::string& text, std::size_t offset) const {
  std::vector<ScriptToken> tokens = script_tokens(text);
  // Walk back to the `(` of the call the cursor is in, counting the commas of its arguments.
  int depth = 0, active = 0;
  std::size_t open = SIZE_MAX;
  std::size_t n = 0;
  while (n < tokens.size() && tokens[n].kind != TK_END && tokens[n].offset < offset) ++n;
  // Closers raise depth and openers lower it; an unmatched "[" or "{" means the cursor sits in a
  // literal, not an argument list. For "f(a, g(b), |" the walk counts two top-level commas, skips
  // g's parentheses and stops at f's "(", so active is 2.
  for (std::size_t i = n; i-- > 0;) {
    int k = tokens[i].kind;
    if (k == TK_RPAREN || k == TK_RBRACKET || k == TK_RBRACE) ++depth;
    else if ((k == TK_LBRACKET || k == TK_LBRACE) && depth-- == 0) return nullptr;
    else if (k == TK_LPAREN && depth-- == 0) {
      open = i;
      break;
    } else if (k == TK_COMMA && depth == 0) ++active;
    else if (k == TK_SEMICOLON && depth == 0) return nullptr;
  }
  // The token before "(" must be a name, so a grouping like "(a, b)" gives no help.
  if (open == SIZE_MAX || open == 0 || tokens[open - 1].kind != TK_NAME) return nullptr;
  std::string callee = dotted_before(text, tokens[open - 1].offset + tokens[open - 1].length);
  std::vector<std::string> forms;
  std::string doc;
  if (const CatalogEntry* c = catalog_->find(callee)) {
    forms = c->signatures;
    doc = c->doc;
  } else {
    for (const ScriptSymbol& s : script_symbols(text, tokens))
      if (s.kind == ScriptSymbol::FUNCTION && s.name == callee) forms.push_back(s.signature());
  }
  if (forms.empty()) return nullptr;
  json signatures = json::array();
  int chosen = -1;
  for (std::size_t i = 0; i < forms.size(); ++i) {
    json params = json::array();
    std::vector<std::string> names = parameters_of(forms[i]);
    for (const std::string& p : names) params.push_back({{"label", p}});
    json sig = {{"label", forms[i]}, {"parameters", params}};
    if (!doc.empty()) sig["documentation"] = markdown(doc);
    signatures.push_back(sig);
    // Picks the first form with room for the argument being typed: forms "open(a)" and "open(a,
    // b)" with active 1 choose the second; if none has room, the first is sent.
    if (chosen < 0 && static_cast<int>(names.size()) > active) chosen = static_cast<int>(i);
  }
  return {{"signatures", signatures}, {"activeSignature", chosen < 0 ? 0 : chosen}, {"activeParameter", active}};
}

json LanguageServer::document_symbols(const std::string& text) const {
  PositionMap map(text);
  json list = json::array();
  // The range covers the whole declaration and the selection range only its name.
  for (const ScriptSymbol& s : script_symbols(text, script_tokens(text))) {
    list.push_back({{"name", s.name},
                    {"detail", s.kind == ScriptSymbol::FUNCTION ? s.signature() : ""},
                    {"kind", s.kind == ScriptSymbol::FUNCTION ? SYMBOL_FUNCTION : SYMBOL_VARIABLE},
                    {"range", range_json(map, s.begin, s.end)},
                    {"selectionRange", range_json(map, s.name_offset, s.name_offset + s.name_length)}});
  }
  return list;
}

json LanguageServer::definition(const std::string& uri, const std::string& text, std::size_t offset) const {
  std::string name = word_at(text, offset);
  PositionMap map(text);
  json list = json::array();
  // A member such as "UART.open" has a dotted name longer than its word and is not a script name.
  if (name.empty() || dotted_at(text, offset) != name) return list;  // a member, not a script name
  // Every declaration of the name is listed, so a name declared twice gives two locations.
  for (const ScriptSymbol& s : script_symbols(text, script_tokens(text)))
    if (s.name == name)
      list.push_back({{"uri", uri}, {"range", range_json(map, s.name_offset, s.name_offset + s.name_length)}});
  return list;
}

int run_language_server() {
  LanguageServer server;
  DapFrameReader reader;
  char buffer[65536];
  for (;;) {
    // End of input or a read error ends the server.
    ssize_t n = ::read(0, buffer, sizeof buffer);
    if (n <= 0) return server.exit_code();
    reader.feed(buffer, static_cast<std::size_t>(n));
    std::string body;
    // Handles every complete frame already buffered before reading again.
    for (;;) {
      DapFrameReader::Result r = reader.next(&body);
      if (r == DapFrameReader::NEED_MORE) break;
      // A broken header ends the server with status 1.
      if (r == DapFrameReader::BAD_HEADER) return 1;
      // Parses without exceptions; a body that is not JSON is answered with a parse error and a
      // null id.
      json message = json::parse(body, nullptr, false);
      std::vector<json> replies;
      if (message.is_discarded())
        replies.push_back({{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", PARSE_ERROR}, {"message", "not JSON"}}}});
      else
        replies = server.handle(message);
      for (const json& reply : replies) {
        // Invalid UTF-8 in document text is replaced rather than making dump throw.
        std::string framed = dap_frame(reply.dump(-1, ' ', false, json::error_handler_t::replace));
        std::fwrite(framed.data(), 1, framed.size(), stdout);
      }
      std::fflush(stdout);
      // Checked after the flush, so the replies to the messages before exit are written first.
      if (server.exited()) return server.exit_code();
    }
  }
}

}  // namespace corvane

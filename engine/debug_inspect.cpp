// Reading a paused engine. The line map gives, per line-map entry, where a
// line begins; every instruction between two entries belongs to the first.
// Function bodies are found from PUSH_FUNC (the body lies d bytes before it)
// and named after the name the jump over the body follows: `function f`,
// `var f = function` and `f: function` all compile to PUSH_STR f, then
// FIND_SCOPE or SWAP, then that JMP.
#include "engine/debug_inspect.h"

#include <algorithm>
#include <deque>
#include <cstdlib>
#include <cstring>

#include "engine/api.h"
#include "engine/bytecode.h"
#include "engine/engine.h"
#include "engine/interpreter.h"
#include "engine/scoped_root.h"
#include "engine/sink.h"

namespace corvane {

namespace {


// Reads one varint at *pos (before end); false when it does not fit.
bool operand(const std::uint8_t* code, std::uint32_t end, std::uint32_t* pos, std::uint64_t* out) {
  if (*pos >= end) return false;
  int n = varint_decode(code + *pos, end - *pos, out);
  *pos += static_cast<std::uint32_t>(n);
  return n > 0;
}

// Decodes the code unit's line map and walks its instructions.
std::unique_ptr<CodeLines> read_unit(const CodePart& unit) {
  auto out = std::make_unique<CodeLines>();
  out->start = unit.start;
  if (unit.length <= HEADER_NAME) return out;
  const std::uint8_t* b = unit.bytes;
  std::uint32_t code = read_u32(b + HEADER_WORD_CODE) + 1;
  std::uint32_t map = read_u32(b + HEADER_WORD_LINES) + 1;
  if (code > unit.length || map > unit.length || map < code) return out;
  const char* name = reinterpret_cast<const char*>(b + HEADER_NAME);
  out->file.assign(name, strnlen(name, code - HEADER_NAME));

  // Line-map entries: (offset from the first instruction, line).
  std::vector<std::pair<std::uint32_t, int>> entries;
  std::uint64_t size = 0;
  std::uint32_t p = map;
  if (operand(b, unit.length, &p, &size)) {
    std::uint32_t end = static_cast<std::uint32_t>(std::min<std::uint64_t>(unit.length, p + size));
    std::uint64_t at = 0, line = 0;
    while (operand(b, end, &p, &at) && operand(b, end, &p, &line))
      entries.emplace_back(static_cast<std::uint32_t>(at + code), static_cast<int>(line));
  }

  out->line.assign(unit.length, 0);
  out->entry.assign(unit.length, 0);
  std::size_t next_entry = 0;
  int line = 1;
  // The last three instructions: (op, string operand) for naming functions.
  int op1 = -1, op2 = -1;
  std::string str2, str1;
  std::map<std::uint32_t, std::string> named_bodies;  // body start -> name
  for (std::uint32_t pos = code; pos < map;) {
    bool enters = pos == code;
    while (next_entry < entries.size() && entries[next_entry].first <= pos) {
      enters = enters || line != entries[next_entry].second || entries[next_entry].first == pos;
      line = entries[next_entry++].second;
    }
    out->line[pos] = line;
    out->entry[pos] = enters;
    Instruction ins;
    if (!decode_instruction(b, map, pos, &ins)) break;
    const std::uint32_t at = pos;
    const int op = ins.op;
    pos = ins.next;
    std::string text;
    if (ins.layout == Operands::text) text.assign(reinterpret_cast<const char*>(b + ins.text_at), ins.a);
    const std::uint64_t d = ins.a;
    if (op == JMP && (op1 == FIND_SCOPE || op1 == SWAP) && op2 == PUSH_STR) named_bodies[pos] = str2;
    // The script's closing EXIT carries the line the text ends on (past a
    // final newline): it is no statement, and no line of its own.
    if (op == EXIT && pos >= map) out->entry[at] = 0;
    if (op == PUSH_FUNC && d <= at) {
      CodeLines::Function f;
      f.begin = at - static_cast<std::uint32_t>(d);
      f.end = at;
      auto it = named_bodies.find(f.begin);
      f.name = it != named_bodies.end() ? it->second : "(anonymous)";
      out->functions.push_back(std::move(f));
    }
    op2 = op1;
    str2 = std::move(str1);
    op1 = op;
    str1 = std::move(text);
  }
  for (auto& f : out->functions) {
    if (f.begin < out->line.size()) f.line = out->line[f.begin];
    // The prologue (a new scope, then one SET_ARG per parameter) runs before
    // any statement; entering the function enters its first statement's line.
    std::uint32_t pos = f.begin;
    if (pos < map && b[pos] == NEW_SCOPE) {
      out->entry[pos++] = CodeLines::PROLOGUE;
      while (pos < map && b[pos] == SET_ARG) {
        Instruction ins;
        if (!decode_instruction(b, map, pos, &ins)) break;
        out->entry[pos] = CodeLines::PROLOGUE;
        pos = ins.next;
      }
    }
    if (pos < out->entry.size()) out->entry[pos] = CodeLines::ENTERS;
    f.first_statement = pos + unit.start;
    f.begin += unit.start;
    f.end += unit.start;
  }
  std::sort(out->functions.begin(), out->functions.end(),
            [](const CodeLines::Function& x, const CodeLines::Function& y) { return x.begin < y.begin; });
  for (std::uint32_t i = 0; i < out->line.size(); ++i)
    if (out->entry[i] == CodeLines::ENTERS) out->code_lines.push_back(out->line[i]);
  std::sort(out->code_lines.begin(), out->code_lines.end());
  out->code_lines.erase(std::unique(out->code_lines.begin(), out->code_lines.end()), out->code_lines.end());
  return out;
}

}  // namespace

// ---- code -------------------------------------------------------------------------

const CodeLines::Function* CodeLines::function_at(std::uint32_t offset) const {
  const Function* best = nullptr;
  for (const Function& f : functions) {
    if (f.begin > offset) break;
    if (offset < f.end) best = &f;  // later bodies that still hold it are nested deeper
  }
  return best;
}

int CodeLines::code_line_from(int wanted) const {
  auto it = std::lower_bound(code_lines.begin(), code_lines.end(), wanted);
  return it == code_lines.end() ? 0 : *it;
}

const CodeLines* CodeMap::find(Engine* e, std::uint32_t offset) {
  if (last_ && offset - last_->start < last_->line.size()) return last_;
  const CodePart* unit = find_part(e, offset);
  if (!unit) return nullptr;
  auto& slot = units_[unit->start];
  if (!slot) slot = read_unit(*unit);
  last_ = slot.get();
  return last_;
}

std::vector<const CodeLines*> CodeMap::all(Engine* e) {
  std::vector<const CodeLines*> out;
  for (const CodePart& unit : e->code.parts)
    if (const CodeLines* c = find(e, unit.start)) out.push_back(c);
  return out;
}

// ---- frames -------------------------------------------------------------------------

std::vector<CallFrameInfo> call_frames(Engine* e, std::uint32_t offset) {
  std::vector<CallFrameInfo> out;
  const Value* calls = e->stacks.calls.data();
  std::uint32_t hi = e->stacks.scopes.size();
  std::uint32_t pos = offset;
  for (std::uint32_t n = e->stacks.calls.size(); n >= CALL_FRAME_VALUES; n -= CALL_FRAME_VALUES) {
    const Value* f = calls + n - CALL_FRAME_VALUES;
    std::uint32_t ret = frame_u32(f[FRAME_RETURN]);
    // A host call's frame sits on the native function's frame, which
    // returns into the script: that one closes the callee's frame.
    if (ret == HOST_CALL_RETURN) continue;
    std::uint32_t lo = std::min(frame_u32(f[FRAME_SCOPES]), hi);
    out.push_back({pos, lo, hi});
    hi = lo;
    pos = ret;
  }
  out.push_back({pos, 0, hi});
  return out;
}

std::uint32_t call_depth(Engine* e) { return e->stacks.calls.size() / CALL_FRAME_VALUES; }

// ---- names and values ------------------------------------------------------------------

namespace {

std::string name_text(Engine* e, Value name) {
  std::size_t n = 0;
  const char* p = get_string(e, &name, &n);
  return p ? std::string(p, n) : std::string();
}

}  // namespace

std::vector<NamedValue> frame_locals(Engine* e, const CallFrameInfo& frame) {
  std::vector<NamedValue> out;
  const Value* scopes = e->stacks.scopes.data();
  for (std::uint32_t i = frame.scope_end; i-- > frame.scope_begin;) {
    if (scopes[i] == e->run.global || !is_object(scopes[i])) continue;
    for (PropertyCell* p = cell_first(object_cell(scopes[i])); p; p = cell_next(p)) {
      std::string name = name_text(e, p->name);
      bool seen = std::any_of(out.begin(), out.end(), [&](const NamedValue& v) { return v.first == name; });
      if (!seen) out.emplace_back(std::move(name), p->value);
    }
  }
  return out;
}

std::vector<NamedValue> object_members(Engine* e, Value v) {
  std::vector<NamedValue> out;
  if (!is_object(v)) return out;
  for (PropertyCell* p = cell_first(object_cell(v)); p; p = cell_next(p)) out.emplace_back(name_text(e, p->name), p->value);
  // Properties are kept newest first; show them in the order they were made.
  std::reverse(out.begin(), out.end());
  return out;
}

Value global_object(Engine* e) { return e->run.global; }

bool has_members(Value v) { return is_object(v); }

std::string display_type(Value v) {
  switch (type_of(v)) {
    case TYPE_BYTES: return "Bytes";
    case TYPE_ARRAY: return "Array";
    case TYPE_OBJECT: return "Object";
    case TYPE_FUNCTION: return "function";
    default: return type_name(type_of(v));
  }
}

std::string display_value(Engine* e, Value v) {
  constexpr std::size_t MAX_SHOWN = 200;
  switch (type_of(v)) {
    case TYPE_STRING: {
      std::size_t n = 0;
      const char* p = get_string(e, &v, &n);
      std::string out = "\"";
      for (std::size_t i = 0; i < n && i < MAX_SHOWN; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c < 32 || c == 127) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else out += static_cast<char>(c);
      }
      return out + (n > MAX_SHOWN ? "…\"" : "\"");
    }
    case TYPE_BYTES: {
      std::size_t n = 0;
      const std::uint8_t* p = get_bytes(e, &v, &n);
      std::string out = "Bytes(" + std::to_string(n) + ")";
      for (std::size_t i = 0; i < n && i < MAX_SHOWN / 3; ++i) {
        char buf[4];
        std::snprintf(buf, sizeof buf, " %02X", p[i]);
        out += buf;
      }
      return n > MAX_SHOWN / 3 ? out + " …" : out;
    }
    case TYPE_ARRAY:
      return "Array(" + std::to_string(array_length(e, v)) + ")";
    case TYPE_OBJECT: {
      std::string out = "{";
      std::size_t shown = 0;
      for (const NamedValue& m : object_members(e, v)) {
        if (shown++ == 4) {
          out += ", …";
          break;
        }
        out += shown > 1 ? ", " + m.first : m.first;
      }
      return out + "}";
    }
    case TYPE_FUNCTION:
      return "function";
    default: {
      FixedSink<64> sink;
      format_value(e, v, sink);
      return std::string(sink.data, sink.length);
    }
  }
}

namespace {

// The run's error state, set aside while debugger code runs in the engine.
struct SavedError {
  Engine* e;
  ErrorState saved;
  explicit SavedError(Engine* engine) : e(engine), saved(std::exchange(engine->error, ErrorState{})) {
    set_error_code(e, NO_ERROR);
  }
  ~SavedError() {
    e->error = std::move(saved);
    set_error_code(e, e->error.code);
  }
};

}  // namespace

bool compile_for_frames(Engine* e, const std::string& text, std::uint32_t* start, std::string* error) {
  SavedError saved(e);
  if (compile_part(e, "<eval>", text.data(), text.size(), start) == 0) return true;
  if (error) *error = error_text(e);
  return false;
}

bool evaluate_compiled_in_frame(Engine* e, const CallFrameInfo& frame, std::uint32_t start, Value* out,
                                std::string* error) {
  SavedError saved(e);
  // Scopes of inner frames step aside (rooted, so a collection keeps them).
  std::uint32_t total = e->stacks.scopes.size();
  std::uint32_t keep = std::max<std::uint32_t>(frame.scope_end, 1);
  std::deque<ScopedRoot> inner;
  for (std::uint32_t i = std::min(keep, total); i < total; ++i) inner.emplace_back(e, e->stacks.scopes.data()[i]);
  e->stacks.scopes.truncate(keep);
  Value result = VALUE_UNDEFINED;
  int rc = run_part(e, start, &result);
  if (rc && error) *error = error_text(e);
  e->stacks.scopes.truncate(keep);
  for (const ScopedRoot& v : inner) e->stacks.scopes.push(e, v.get());
  *out = rc ? VALUE_UNDEFINED : result;
  return rc == 0;
}

bool evaluate_in_frame(Engine* e, const CallFrameInfo& frame, const std::string& text, Value* out,
                       std::string* error) {
  std::uint32_t start = 0;
  if (!compile_for_frames(e, text, &start, error)) {
    *out = VALUE_UNDEFINED;
    return false;
  }
  return evaluate_compiled_in_frame(e, frame, start, out, error);
}

bool assign_in_frame(Engine* e, const CallFrameInfo& frame, const std::string& name, Value v) {
  const Value* scopes = e->stacks.scopes.data();
  for (std::uint32_t i = frame.scope_end; i-- > frame.scope_begin;) {
    if (PropertyCell* p = find_property(e, scopes[i], name.data(), name.size())) {
      p->value = v;
      return true;
    }
  }
  if (PropertyCell* p = find_property(e, e->run.global, name.data(), name.size())) {
    p->value = v;
    return true;
  }
  return false;
}

bool assign_member(Engine* e, Value object, const std::string& name, Value v) {
  if (!is_object(object)) return false;
  SavedError saved(e);
  return set_property(e, object, name, v) == Stored::yes;
}

void keep_value(Engine* e, Value* slot) { add_root(e, slot); }
void release_value(Engine* e, Value* slot) { remove_root(e, slot); }

}  // namespace corvane

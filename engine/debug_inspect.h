// What a debugger, coverage or a profiler reads from a paused engine: the
// lines and functions of compiled code, the call frames, the names visible in
// each frame, and expressions evaluated in a frame. Call these only on the
// engine's own thread, from a DebugHook callback (the run is then between
// two instructions) or after the run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/value.h"

namespace corvane {

struct Engine;

// ---- code: lines and functions of one compiled unit ------------------------------

struct CodeLines {
  struct Function {
    std::uint32_t begin = 0;  // unit-relative offsets of the body [begin, end)
    std::uint32_t end = 0;
    int line = 0;             // line of the body's first instruction
    std::uint32_t first_statement = 0;  // where the body's statements begin, past the parameters
    std::string name;         // the name it was declared or assigned to, else "(anonymous)"
  };

  std::uint32_t start = 0;  // absolute offset of the code unit
  std::string file;
  // Per unit-relative byte: the line of the instruction starting there, or 0.
  std::vector<std::int32_t> line;
  // Per unit-relative byte: ENTERS where an instruction begins a line (a
  // line-map entry): running it means the line is entered; PROLOGUE where an
  // instruction binds a function's parameters, part of no statement.
  enum : std::uint8_t { ENTERS = 1, PROLOGUE = 2 };
  std::vector<std::uint8_t> entry;
  std::vector<Function> functions;  // by begin
  std::vector<int> code_lines;      // every line with code, ascending

  int line_at(std::uint32_t offset) const {
    std::uint32_t r = offset - start;
    return r < line.size() ? line[r] : 0;
  }
  bool enters_line(std::uint32_t offset) const {
    std::uint32_t r = offset - start;
    return r < entry.size() && entry[r] == ENTERS;
  }
  bool in_prologue(std::uint32_t offset) const {
    std::uint32_t r = offset - start;
    return r < entry.size() && entry[r] == PROLOGUE;
  }
  // The start of the instruction holding the byte at `offset`.
  std::uint32_t instruction_at(std::uint32_t offset) const {
    std::uint32_t r = offset - start;
    while (r > 0 && r < line.size() && !line[r]) --r;
    return start + r;
  }
  // The innermost function whose body holds the offset, or null (top level).
  const Function* function_at(std::uint32_t offset) const;
  // The first line with code at or after `line`, or 0.
  int code_line_from(int line) const;
};

// Reads code units once and keeps them; a unit never changes once compiled.
class CodeMap {
 public:
  // The code unit holding the absolute offset, or null.
  const CodeLines* find(Engine* e, std::uint32_t offset);
  // Every code unit of the engine, read now (for coverage of code never run).
  std::vector<const CodeLines*> all(Engine* e);
  // Forget everything (a new engine).
  void clear() {
    units_.clear();
    last_ = nullptr;
  }

 private:
  std::map<std::uint32_t, std::unique_ptr<CodeLines>> units_;
  const CodeLines* last_ = nullptr;
};

// Tells when a run enters a line: at a line-map entry reached from another
// line, from a later offset (a loop) or from another call depth. A jump
// forward within a line (over a function body) enters nothing.
class LineTracker {
 public:
  // The line the instruction at `offset` enters, or 0.
  // A function's prologue is passed over: its first statement enters a line
  // even when it shares the header's.
  int step(const CodeLines* unit, std::uint32_t offset, std::uint32_t depth) {
    if (unit->in_prologue(offset)) return 0;
    int line = unit->line_at(offset);
    bool entered = unit->enters_line(offset) &&
                   (unit != unit_ || line != line_ || offset <= offset_ || depth != depth_);
    unit_ = unit;
    offset_ = offset;
    line_ = line;
    depth_ = depth;
    return entered ? line : 0;
  }

 private:
  const CodeLines* unit_ = nullptr;
  std::uint32_t offset_ = 0;
  int line_ = 0;
  std::uint32_t depth_ = 0;
};

// ---- frames ------------------------------------------------------------------------

struct CallFrameInfo {
  std::uint32_t offset = 0;       // the instruction running (or to return to) in this frame
  std::uint32_t scope_begin = 0;  // the frame's own scopes on the scope stack
  std::uint32_t scope_end = 0;
};

// The script frames, innermost first, given the offset of the next
// instruction. The last one is the top level of the script.
std::vector<CallFrameInfo> call_frames(Engine* e, std::uint32_t offset);
// Number of call frames (script and host) on the stack now.
std::uint32_t call_depth(Engine* e);

// ---- names and values ----------------------------------------------------------------

using NamedValue = std::pair<std::string, Value>;

// Names declared in the frame's own scopes (the innermost declaration wins),
// the global object excluded.
std::vector<NamedValue> frame_locals(Engine* e, const CallFrameInfo& frame);
// Own members of an object or array, in their order.
std::vector<NamedValue> object_members(Engine* e, Value v);
Value global_object(Engine* e);
// Short text for a variables view: strings quoted, Bytes as hex, objects and
// arrays by kind and size.
std::string display_value(Engine* e, Value v);
// The type name a variables view shows (number, string, Bytes, Object...).
std::string display_type(Value v);
// Whether a variables view can open the value (objects, arrays, Bytes).
bool has_members(Value v);

// Compiles and runs `text` with the frame's scopes innermost; the value of its
// last expression statement goes to *out. The run's own error state survives.
// False with the error text in *error.
bool evaluate_in_frame(Engine* e, const CallFrameInfo& frame, const std::string& text, Value* out,
                       std::string* error);
// The same in two halves, for text evaluated again and again (a breakpoint's
// condition or log message): compiled once, its code stays for the engine's
// life, so each evaluation costs time and no memory. *start names the code.
bool compile_for_frames(Engine* e, const std::string& text, std::uint32_t* start, std::string* error);
bool evaluate_compiled_in_frame(Engine* e, const CallFrameInfo& frame, std::uint32_t start, Value* out,
                                std::string* error);
// Sets a name where the frame sees it (its scopes, then the global object).
bool assign_in_frame(Engine* e, const CallFrameInfo& frame, const std::string& name, Value v);
// Sets an object's or array's member.
bool assign_member(Engine* e, Value object, const std::string& name, Value v);

// Keeps values alive across collections while a debugger holds them.
void keep_value(Engine* e, Value* slot);
void release_value(Engine* e, Value* slot);

}  // namespace corvane

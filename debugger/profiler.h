// Where a script spends its instructions: every instruction is counted
// against the stack of script functions it ran in and its line. The result
// is written as folded stacks ("outer;inner;leaf;leaf:LINE COUNT" per line), the
// text flame-graph tools and speedscope read, and as the hottest lines.
#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/debug_hook.h"
#include "engine/debug_inspect.h"

namespace corvane {

class Profiler : public DebugHook {
 public:
  void on_instruction(Engine* e, std::uint32_t offset) override;
  void on_engine_end(Engine* e) override;

  // "outer;inner;leaf;leaf:LINE COUNT" lines, most instructions first.
  std::string folded_stacks() const;
  // The `count` lines with most instructions: "FILE:LINE COUNT PERCENT%".
  std::string hottest_lines(std::size_t count) const;
  std::uint64_t total() const { return total_; }
  bool write(const QString& path, QString* error) const;

 private:
  // The stack of the current frames, as "file;outer;inner" (the top level is
  // named after its file), and the innermost function's file.
  void enter_stack(Engine* e, std::uint32_t offset);

  CodeMap code_;
  std::uint32_t depth_ = UINT32_MAX;  // call depth the current stack was made at
  std::uint32_t stack_ = 0;           // index into stacks_
  std::vector<std::string> stacks_;
  std::vector<std::string> stack_files_;
  std::unordered_map<std::string, std::uint32_t> stack_ids_;
  // (stack, line) -> instructions
  std::unordered_map<std::uint64_t, std::uint64_t> counts_;
  std::uint64_t total_ = 0;
};

}  // namespace corvane

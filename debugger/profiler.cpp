/*
 * Counts, per call stack and line, the instructions a run executes, and reports them as folded
 * stacks for flame graphs or as a ranking of the busiest lines. Stacks are interned as strings and
 * rebuilt only when the call depth changes.
 */
#include "debugger/profiler.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "runtime/whole_file.h"

namespace corvane {

void Profiler::enter_stack(Engine* e, std::uint32_t offset) {
  std::vector<CallFrameInfo> frames = call_frames(e, offset);
  std::string stack, file;
  // Frames are joined with ';' in reverse of call_frames' order, each named by its function or,
  // outside any function, its file; `file` ends as the last joined frame's file.
  for (auto f = frames.rbegin(); f != frames.rend(); ++f) {
    const CodeLines* part = code_.find(e, f->offset);
    if (!part) continue;
    const CodeLines::Function* fn = part->function_at(f->offset);
    if (!stack.empty()) stack += ';';
    stack += fn ? fn->name : part->file;
    file = part->file;
  }
  // stacks_ and stack_files_ share the index kept in stack_ids_, so each distinct stack string is
  // stored once.
  auto [it, fresh] = stack_ids_.try_emplace(stack, static_cast<std::uint32_t>(stacks_.size()));
  if (fresh) {
    stacks_.push_back(stack);
    stack_files_.push_back(file);
  }
  stack_ = it->second;
}

void Profiler::on_instruction(Engine* e, std::uint32_t offset) {
  std::uint32_t depth = call_depth(e);
  // Calls and returns change the depth; between them the stack stays.
  if (depth != depth_) {
    enter_stack(e, offset);
    depth_ = depth;
  }
  const CodeLines* part = code_.find(e, offset);
  int line = part ? part->line_at(offset) : 0;
  if (!line) return;  // a unit's header
  ++counts_[(std::uint64_t{stack_} << 32) | static_cast<std::uint32_t>(line)];
  ++total_;
}

void Profiler::on_engine_end(Engine*) {
  code_.clear();
  // The next engine's first instruction then sees a changed depth and rebuilds the stack.
  depth_ = UINT32_MAX;
}

std::string Profiler::folded_stacks() const {
  std::vector<std::pair<std::string, std::uint64_t>> rows;
  for (const auto& [key, count] : counts_) {
    // A frame per function, then one per line under it: flame graphs keep a
    // function in one box however many of its lines ran.
    const std::string& stack = stacks_[key >> 32];
    const std::string function = stack.substr(stack.rfind(';') + 1);
    std::string row = stack + ";" + function + ":" + std::to_string(static_cast<std::uint32_t>(key));
    rows.emplace_back(std::move(row), count);
  }
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    // Highest counts first; equal counts fall back to the row text so the output order is fixed.
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  std::string out;
  for (const auto& [row, count] : rows) out += row + " " + std::to_string(count) + "\n";
  return out;
}

std::string Profiler::hottest_lines(std::size_t count) const {
  std::map<std::pair<std::string, std::uint32_t>, std::uint64_t> lines;
  // Counts are summed over all stacks that share the stack's file and line.
  for (const auto& [key, n] : counts_) lines[{stack_files_[key >> 32], static_cast<std::uint32_t>(key)}] += n;
  std::vector<std::pair<std::pair<std::string, std::uint32_t>, std::uint64_t>> rows(lines.begin(), lines.end());
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  if (rows.size() > count) rows.resize(count);
  std::string out;
  for (const auto& [where, n] : rows) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " %llu %.1f%%\n", static_cast<unsigned long long>(n),
                  total_ ? 100.0 * static_cast<double>(n) / static_cast<double>(total_) : 0.0);
    out += where.first + ":" + std::to_string(where.second) + buf;
  }
  return out;
}

bool Profiler::write(const QString& path, QString* error) const {
  return write_whole_file(path, folded_stacks(), error);
}

}  // namespace corvane

// Line and function coverage of the scripts a run executes, written as an
// lcov tracefile. Several processes may write one file at once (a test
// command running scenarios in parallel): the file is locked while it is
// read, merged with this run's counts and written back.
#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

#include "engine/debug_hook.h"
#include "engine/debug_inspect.h"

namespace corvane {

struct FileCoverage {
  std::map<int, std::uint64_t> lines;  // every line with code -> times entered
  // name -> (line of definition, calls)
  std::map<std::string, std::pair<int, std::uint64_t>> functions;
};

// Files by path, as a tracefile holds them.
using CoverageData = std::map<std::string, FileCoverage>;

class LineCoverage : public DebugHook {
 public:
  // Scripts know their file name only: they are read from this folder.
  explicit LineCoverage(QString source_dir) : source_dir_(std::move(source_dir)) {}
  void on_instruction(Engine* e, std::uint32_t offset) override;
  void on_engine_end(Engine* e) override;

  const CoverageData& data() const { return data_; }
  // Merges the counts into the tracefile at `path` (created when missing).
  // False with a message when it cannot be read or written.
  bool write(const QString& path, QString* error) const;

 private:
  QString source_dir_;
  CodeMap code_;
  LineTracker tracker_;
  // (part start, line) -> times entered; (function begin) -> calls
  std::unordered_map<std::uint64_t, std::uint64_t> hits_;
  std::unordered_map<std::uint32_t, std::uint64_t> calls_;
  CoverageData data_;
};

// The tracefile text of the data, and the data read back from such text
// (records of other kinds are ignored).
std::string format_tracefile(const CoverageData& data);
CoverageData parse_tracefile(const std::string& text);
void merge_coverage(CoverageData& into, const CoverageData& from);

}  // namespace corvane

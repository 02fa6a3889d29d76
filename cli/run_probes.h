// The coverage and profile a run was asked for (--coverage, --profile,
// --profile-lines): made before the run, written when it has ended. Without
// these options nothing is attached and the run loop pays nothing.
#pragma once

#include <QString>

#include <memory>

#include "debugger/hook_chain.h"
#include "debugger/line_coverage.h"
#include "debugger/profiler.h"

namespace corvane {

struct RunOptions;
class WorkbenchCore;

class RunProbes {
 public:
  explicit RunProbes(const RunOptions& options);
  // Attaches the probes to the core's runs (none: nothing).
  void attach(WorkbenchCore& core);
  // Writes the files and the hottest lines; false after printing why.
  bool finish();

 private:
  QString coverage_file_, profile_file_;
  bool profile_lines_ = false;
  std::unique_ptr<LineCoverage> coverage_;
  std::unique_ptr<Profiler> profiler_;
  HookChain chain_;
};

}  // namespace corvane

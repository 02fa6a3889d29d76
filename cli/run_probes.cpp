/*
 * Builds the probes a run asked for, joins them in one hook chain and writes their results once
 * the run has ended. The constructor makes a line-coverage probe when a coverage file is named and
 * a profiler when a profile file or --profile-lines is given, adding each to the chain. attach
 * must come before the run so the core's debug hook sees every instruction, and finish comes after
 * it. With no such options the chain stays empty and the core gets no hook.
 */
#include "cli/run_probes.h"

#include <QFileInfo>

#include <cstdio>

#include "cli/options.h"
#include "runtime/workbench_core.h"

namespace corvane {

RunProbes::RunProbes(const RunOptions& options)
    : coverage_file_(options.coverage), profile_file_(options.profile), profile_lines_(options.profile_lines) {
  if (!coverage_file_.isEmpty()) {
    coverage_ = std::make_unique<LineCoverage>(QFileInfo(options.script).absolutePath());
    chain_.add(coverage_.get());
  }
  if (!profile_file_.isEmpty() || profile_lines_) {
    profiler_ = std::make_unique<Profiler>();
    chain_.add(profiler_.get());
  }
}

void RunProbes::attach(WorkbenchCore& core) {
  if (!chain_.empty()) core.set_debug_hook(chain_.single_or_chain());
}

bool RunProbes::finish() {
  bool ok = true;
  QString error;
  if (coverage_ && !coverage_->write(coverage_file_, &error)) {
    std::fprintf(stderr, "corvane-run: %s\n", qPrintable(error));
    ok = false;
  }
  // --profile-lines alone makes a profiler with no file to write; its only output is the ten
  // hottest lines printed to standard error.
  if (profiler_ && !profile_file_.isEmpty() && !profiler_->write(profile_file_, &error)) {
    std::fprintf(stderr, "corvane-run: %s\n", qPrintable(error));
    ok = false;
  }
  if (profiler_ && profile_lines_) {
    std::fprintf(stderr, "hottest lines (of %llu instructions):\n%s",
                 static_cast<unsigned long long>(profiler_->total()), profiler_->hottest_lines(10).c_str());
  }
  return ok;
}

}  // namespace corvane

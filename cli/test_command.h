// corvane-run test [-j N] [--junit FILE] [options] PATH...: runs every
// *.yaml scenario under the PATHs, each in a corvane-run process of its own,
// and reports PASS/FAIL per scenario, a closing count and, on request, a
// JUnit XML file. Options other than -j and --junit go to every run.
#pragma once

#include <QStringList>

namespace corvane {

// `args` are the words after "test"; returns the process's exit status.
int run_test_command(const QStringList& args);

}  // namespace corvane

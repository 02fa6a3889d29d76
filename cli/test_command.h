// corvane-run test [-j N] [--junit FILE] [--shard K/N] [options] PATH...:
// runs every *.yaml scenario under the PATHs, each in a corvane-run process
// of its own, and reports PASS/FAIL per scenario, a closing count and, on
// request, a JUnit XML file. Options of the runs go to every run.
#pragma once

#include <QStringList>

#include <vector>

namespace corvane {

// The test command's own options, for its parser, --help and the man page.
struct TestOption {
  const char* name;      // "--junit"
  const char* argument;  // "FILE"
  const char* help;
};
const std::vector<TestOption>& test_options();

// `args` are the words after "test"; returns the process's exit status.
int run_test_command(const QStringList& args);

}  // namespace corvane

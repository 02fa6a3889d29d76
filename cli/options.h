// corvane-run's command line: a table of options, each with a small parser
// that fills RunOptions. A new option is one row in the table (options.cpp)
// and, when it needs one, a field here.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/device_config.h"
#include "runtime/man_page.h"

namespace corvane {

class WorkbenchCore;

// A panel action at a time after the run started (0: before it starts).
struct TimedAction {
  std::int64_t at_ms = 0;
  std::function<void(WorkbenchCore&)> apply;
};

struct RunOptions {
  DeviceConfig config;
  QString script;
  double timeout_seconds = 0;  // 0: no limit
  bool virtual_time = false;   // --clock virtual
  std::uint32_t seed = 1;      // --seed
  std::vector<TimedAction> actions;
  // Applied to the core before the run starts (after the panel is built);
  // false with a message in *error ends with the bad-options status.
  std::vector<std::function<bool(WorkbenchCore&, QString* error)>> setup;
  // Checks of options that name a device (--uart 3, --toggle IN2...), made
  // by check_device_options once the counts are known (a count option or a
  // scenario's box may come later); false with a message in *error.
  std::vector<std::function<bool(const DeviceConfig&, QString* error)>> device_checks;
  // When set, corvane-run does this instead of running a script and exits
  // with its result (--disassemble, listings).
  std::function<int()> instead;

  // Expectations: with any of them in force the exit status says whether
  // they were met (0), failed (10) or the timeout came first.
  QStringList expect_texts;
  QStringList fail_texts;
  int timeout_exit_code = 42;
  QString scenario;  // a YAML scenario file
  QString trace;     // where the JSON-lines trace goes
  QString world;     // a world file: the devices, peers and signals the box reaches
  QString coverage;  // lcov tracefile the run's coverage is merged into
  QString profile;   // folded-stacks profile
  bool profile_lines = false;
  // Serve the Debug Adapter Protocol on stdin/stdout; the script comes with
  // the editor's launch request.
  bool dap = false;
  // Serve the Language Server Protocol on stdin/stdout; scripts come from the editor.
  bool lsp = false;
  // The option names given on the command line ("--inputs"); they win over a
  // scenario's box.
  QStringList given;
};

struct CliOption {
  const char* name;      // "--sn"
  const char* argument;  // shown in the usage ("TEXT"); nullptr: a flag
  const char* help;
  // Applies the option; false with a message in *error on a bad value.
  std::function<bool(RunOptions&, const QString& value, QString* error)> apply;
};

const std::vector<CliOption>& cli_options();
// Parses argv into `out`; false with a message on a bad command line.
bool parse_command_line(const QStringList& args, RunOptions* out, QString* error);
// Refuses options that name a device the box lacks; false with a message.
bool check_device_options(const RunOptions& options, QString* error);
// The row of option `name` ("--sn"), or nullptr.
const CliOption* find_cli_option(const QString& name);
std::string usage_text();
// The man page corvane-run(1), from the same table as usage_text().
ManPage man_page();

}  // namespace corvane

// corvane-run's options for the box's outside world: serial bridges, the
// storage folder and encrypted scripts.
#pragma once

#include <vector>

#include "cli/options.h"

namespace corvane {

// --uart K=PATH, --uart K=pty, --list-ports, --storage DIR, --key-word WORD,
// --pack IN (OUT is the script argument), --check-code FILE.
std::vector<CliOption> io_cli_options();

}  // namespace corvane

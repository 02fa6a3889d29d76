// corvane-run --dap: a debug adapter on standard input and output. The
// editor's launch request names the script and the runner's options.
#pragma once

class QCoreApplication;

namespace corvane {

struct RunOptions;

// Serves one debug session and returns the process's exit status.
int run_dap_adapter(QCoreApplication& app, const RunOptions& options);

}  // namespace corvane

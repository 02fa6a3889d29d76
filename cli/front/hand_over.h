// The Qt runner behind corvane-run: a private library holding the whole
// runner, loaded into this process when a run needs it (no second program
// start), and entered with the command line unchanged.
#pragma once

namespace corvane {

// The runner's entry, exported by the library.
inline constexpr const char* QT_RUNNER_ENTRY = "corvane_run_main";

// Loads the library and runs the command line there; its exit status.
int hand_over(int argc, char** argv);

}  // namespace corvane

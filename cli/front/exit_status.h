// corvane-run's exit statuses, shared by its plain runs and the Qt runner.
#pragma once

namespace corvane {

inline constexpr int EXIT_USAGE = 64;
inline constexpr int EXIT_NO_INPUT = 66;
inline constexpr int EXIT_CANNOT_LOAD = 69;
inline constexpr int EXIT_CANNOT_WRITE = 73;

// The script's error code as the exit status: 0..9 as they are, else 1.
int script_exit_status(int code);

// What went to standard output (the log, a listing, PASS/FAIL lines) must
// have arrived whole: a full disk turns success into EXIT_CANNOT_WRITE.
int stdout_checked(int exit_code);

}  // namespace corvane

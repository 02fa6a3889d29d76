/*
 * Turns script error codes into exit statuses, and turns success into EXIT_CANNOT_WRITE when
 * standard output fails to flush or shows an error.
 */
#include "cli/front/exit_status.h"

#include <cstdio>

namespace corvane {

int script_exit_status(int code) { return code >= 0 && code <= 9 ? code : 1; }

int stdout_checked(int exit_code) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return exit_code;
  std::fprintf(stderr, "corvane-run: cannot write standard output\n");
  return exit_code == 0 ? EXIT_CANNOT_WRITE : exit_code;
}

}  // namespace corvane

/*
 * Finds the Qt runner library through private_file_path from folders fixed at build time, loads it
 * with every symbol bound at once and kept local, looks up the exported entry and calls it with
 * the unchanged command line. A failed load or lookup prints the loader's message and gives
 * EXIT_CANNOT_LOAD.
 */
#include "cli/front/hand_over.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "cli/front/exit_status.h"
#include "toolkit/program_folder.h"

#ifndef CORVANE_QT_RUNNER_LIBRARY
#error "the Qt runner's file and folders come from the build (cli/CMakeLists.txt)"
#endif

namespace corvane {

int hand_over(int argc, char** argv) {
  const std::string path = private_file_path(CORVANE_BUILD_DIR, CORVANE_QT_RUNNER_BUILD_DIR, CORVANE_QT_RUNNER_DIR,
                                             CORVANE_QT_RUNNER_LIBRARY);
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  using Entry = int (*)(int, char**);
  const auto entry = library ? reinterpret_cast<Entry>(::dlsym(library, QT_RUNNER_ENTRY)) : nullptr;
  if (!entry) {
    std::fprintf(stderr, "corvane-run: cannot load %s: %s\n", path.c_str(), ::dlerror());
    return EXIT_CANNOT_LOAD;
  }
  return entry(argc, argv);
}

}  // namespace corvane

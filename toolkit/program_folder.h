// The running program's folder, and what it decides: where the program finds
// the private files it loads (host libraries, the Qt runner behind
// corvane-run), and whether the box's files may live there. Qt-free, so
// corvane-run's front decides as the runtime does.
#pragma once

#include <string>

namespace corvane {

// The folder of the running program, from the kernel's own record of it.
std::string program_folder();

// `file` in `installed_folder` (relative to the program's prefix, as
// "lib/corvane/hostio"), or in `build_folder` when the running program lies
// below `build_dir`: an installed program finds its private files in its own
// library folder, one of the build tree in the build's folder for them.
std::string private_file_path(const std::string& build_dir, const std::string& build_folder,
                              const std::string& installed_folder, const std::string& file);

// Whether the box's files may live in this (absolute) program folder: not
// when the package manager installed it under /usr (its folder is not the
// user's, even for root, who could write there), nor when the user cannot
// write it.
bool program_folder_takes_user_data(const std::string& folder);

}  // namespace corvane

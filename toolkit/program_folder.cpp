/*
 * Locates the running program through the /proc/self/exe link, then decides from its folder where
 * private files are loaded from and whether user data may be kept beside it.
 */
#include "toolkit/program_folder.h"

#include <unistd.h>

namespace corvane {

std::string program_folder() {
  char path[4096];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

std::string private_file_path(const std::string& build_dir, const std::string& build_folder,
                              const std::string& installed_folder, const std::string& file) {
  const std::string dir = program_folder();
  const std::string build = build_dir + "/";
  // The trailing slash stops a sibling such as /src/build2 from matching a build_dir of
  // /src/build.
  if (dir.compare(0, build.size(), build) == 0) return build_folder + "/" + file;
  return dir + "/../" + installed_folder + "/" + file;
}

bool program_folder_takes_user_data(const std::string& folder) {
  return folder.rfind("/usr/", 0) != 0 && ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace corvane

#include "runtime/host_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "runtime/host_serial_port.h"
#include "runtime/host_socket.h"
#include "toolkit/program_folder.h"

namespace corvane {

namespace {

// An installed program finds its libraries in its own library folder; a
// program of the build tree (one below the build folder) in the build's.
void* open_library(const char* file) {
  const std::string path =
      private_file_path(CORVANE_BUILD_DIR, CORVANE_HOST_LIBRARY_BUILD_DIR, CORVANE_HOST_LIBRARY_DIR, file);
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) std::fprintf(stderr, "corvane: cannot load %s: %s\n", path.c_str(), ::dlerror());
  return handle;
}

}  // namespace

void* host_library_entry(const char* file, const char* symbol) {
  static std::mutex mutex;
  static std::map<std::string, void*> loaded;  // a failed load is not tried again
  std::lock_guard lock(mutex);
  auto it = loaded.find(file);
  if (it == loaded.end()) it = loaded.emplace(file, open_library(file)).first;
  return it->second ? ::dlsym(it->second, symbol) : nullptr;
}

const HostNetwork* host_network() {
  using Entry = const HostNetwork* (*)();
  static const HostNetwork* network = [] {
    const auto entry = reinterpret_cast<Entry>(host_library_entry(HOST_NETWORK_LIBRARY, HOST_NETWORK_ENTRY));
    return entry ? entry() : nullptr;
  }();
  return network;
}

const HostSerial* host_serial() {
  using Entry = const HostSerial* (*)();
  static const HostSerial* serial = [] {
    const auto entry = reinterpret_cast<Entry>(host_library_entry(HOST_SERIAL_LIBRARY, HOST_SERIAL_ENTRY));
    return entry ? entry() : nullptr;
  }();
  return serial;
}

}  // namespace corvane

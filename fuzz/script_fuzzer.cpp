// Script text: compiled and run with a memory cap, a call-depth limit and a
// watchdog. Any error a script can cause must be a script error; a crash, a
// sanitizer report or a hang past the watchdog is a finding.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::FuzzEngine engine;
  if (!engine.e) return 0;
  engine.run(reinterpret_cast<const char*>(data), size);
  return 0;
}

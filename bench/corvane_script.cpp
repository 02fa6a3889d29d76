// Runs one script file on the bare engine, print output to stdout: the
// engine's side of the peer benchmark, free of the window and the runtime.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/api.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 66;
  }
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  corvane::EngineHost host;
  host.log = [](const char* p, std::size_t n) { std::fwrite(p, 1, n, stdout); };
  return corvane::run_script(host, text.data(), text.size(), argv[1]);
}

// Compile throughput on generated scripts of about 1 MB and 10 MB. The
// compiler is single-pass, so the time should grow linearly with the text.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/api.h"
#include "engine/compiler.h"
#include "engine/engine.h"

using namespace corvane;

namespace {

// One function with the usual statement mix; i keeps names apart.
std::string chunk(int i) {
  // The number goes into the function name, the "item" string and the global it assigns, so
  // chunk(12) defines f12, "item12" and x12 and no two chunks clash.
  std::string n = std::to_string(i);
  return "function f" + n + "(a, b) {\n"
         "  var s = 0, t;\n"
         "  for (var k = 0; k < a; k++) {\n"
         "    if (k % 3 == 0) { s += k * b; } else if (k % 3 == 1) { s -= b; } else s = s ^ k;\n"
         "  }\n"
         "  switch (a) { case 1: s = s + 1; break; case -2: s = s - 2; break; default: s = s | 0; }\n"
         "  var o = {name: \"item" + n + "\", value: s, list: [1, 2.5, 0x10, 'x\\n']};\n"
         "  while (s > 100 && !t) { s = s >> 1; }\n"
         "  for (var key in o) { if (typeof o[key] == \"number\") o[key] = o[key] + 1; }\n"
         "  // a comment line\n"
         "  return o.value > 0 ? s : -s;\n"
         "}\n"
         "x" + n + " = f" + n + "(3, 4) && print(\"r\", x" + n + ".toFixed(2)) || 0;\n";
}

std::string script(std::size_t bytes) {
  std::string s;
  s.reserve(bytes + 1024);
  // Whole chunks are appended until the target is reached, so the text can overshoot `bytes` by up
  // to one chunk; the reserve leaves 1024 bytes past the target for that overshoot.
  for (int i = 0; s.size() < bytes; ++i) s += chunk(i);
  return s;
}

// Best of `runs` compilations, in seconds; also the size of the code.
double time_compile(const std::string& text, int runs, std::uint32_t* code_bytes) {
  // The starting value is far above any real compile time, so the first run's time always replaces
  // it through the min below.
  double best = 1e9;
  for (int r = 0; r < runs; ++r) {
    // Each run gets a fresh engine, so no compiled code carries over between runs. Engine creation
    // happens before t0 and is not timed.
    EngineOwner owner(create_engine(EngineHost{}));
    Engine* e = owner.get();
    auto t0 = std::chrono::steady_clock::now();
    int rc = compile_script(e, "bench.js", text.data(), text.size());
    auto t1 = std::chrono::steady_clock::now();
    // A failed compile ends the whole process with status 1 after printing the engine's error
    // text.
    if (rc != 0) {
      std::fprintf(stderr, "compile failed: %s\n", error_text(e));
      std::exit(1);
    }
    *code_bytes = e->code.length;
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  // With no argument the run count is 5; otherwise it is atoi of the first argument.
  int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  // The targets are 1 << 20 = 1,048,576 and 10 << 20 = 10,485,760 bytes, so the text ratio printed
  // below comes out near 10.
  std::string small = script(std::size_t{1} << 20);
  std::string large = script(std::size_t{10} << 20);
  std::uint32_t small_code = 0, large_code = 0;
  double ts = time_compile(small, runs, &small_code);
  double tl = time_compile(large, runs, &large_code);
  auto report = [](const char* name, const std::string& text, double t, std::uint32_t code) {
    // MB/s is text bytes / seconds / 10^6. For example, 1,048,600 bytes compiled in 0.01 s gives
    // 104.9 MB/s.
    std::printf("%-6s %9zu bytes of text -> %9u bytes of code: %8.2f ms, %7.1f MB/s\n", name, text.size(), code,
                t * 1e3, text.size() / t / 1e6);
  };
  std::printf("compile throughput, best of %d runs\n", runs);
  report("1 MB", small, ts, small_code);
  report("10 MB", large, tl, large_code);
  double ratio = tl / ts;
  double size_ratio = static_cast<double>(large.size()) / small.size();
  std::printf("time ratio 10 MB / 1 MB: %.2f (text ratio %.2f, limit 12)\n", ratio, size_ratio);
  // Exit 0 means roughly linear growth. For example, 10 ms for 1 MB and 115 ms for 10 MB gives a
  // ratio of 11.5, which passes; anything above 12 fails.
  return ratio <= 12.0 ? 0 : 1;
}

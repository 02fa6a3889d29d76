// Times the script library's heavy paths: array growth and index access,
// JSON round trips, deep nesting. Usage: bench_library [script.js ...]
// Without arguments it runs the built-in cases; with files it times each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/api.h"

namespace {

struct Case {
  std::string name;
  std::string text;
};

// Each row is {name, script}. Every script prints a result, so the log shows a value next to the
// time that confirms the work ran.
const char* const kBuiltIn[][2] = {
    {"push 100000", "var a = []; for (var i = 0; i < 100000; i++) a.push(i); print(a.length);"},
    {"index read/write 100000",
     "var a = []; for (var i = 0; i < 100000; i++) a.push(i);"
     "var s = 0; for (var i = 0; i < 100000; i++) { a[i] = a[i] + 1; s = s + a[i]; } print(s);"},
    {"join 1000 x 200", "var a = []; for (var i = 0; i < 200; i++) a.push(i);"
                        "var n = 0; for (var k = 0; k < 1000; k++) n = n + a.join(',').length; print(n);"},
    {"stringify 200000 deep", "var a = 1; for (var i = 0; i < 200000; i++) a = [a]; print(JSON.stringify(a).length);"},
    {"parse 200000 [", "var s = '['; while (s.length < 200000) s = s + s; print(typeof JSON.parse(s.slice(0, 200000)));"},
    {"json round trip 20000",
     "var n = 0; for (var i = 0; i < 20000; i++) { var t = JSON.stringify({id: i, tags: ['a', i], site: {code: 7}});"
     "n = n + JSON.parse(t).site.code + t.length; } print(n);"},
};

double run_once(const std::string& text, std::string* log) {
  corvane::EngineHost host;
  host.log = [log](const char* p, std::size_t n) { log->append(p, n); };
  auto start = std::chrono::steady_clock::now();
  // The return value is ignored, so a script that fails is still timed. The span covers the whole
  // run_script call.
  corvane::run_script(host, text.data(), text.size(), "bench.js");
  auto end = std::chrono::steady_clock::now();
  // The result is in milliseconds, not seconds.
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Case> cases;
  // A case is named by its path. A file that cannot be read yields an empty script, not an error.
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    cases.push_back({argv[i], ss.str()});
  }
  // The built-in cases run only when no file was given.
  if (cases.empty())
    for (const auto& c : kBuiltIn) cases.push_back({c[0], c[1]});
  for (const Case& c : cases) {
    std::vector<double> times;
    std::string log;
    for (int r = 0; r < 3; ++r) {
      // The log is cleared before each run, so only the last run's output is printed.
      log.clear();
      times.push_back(run_once(c.text, &log));
    }
    // After sorting, times[1] is the median of the three runs. For example, 12, 15 and 40 ms gives
    // 15 ms.
    std::sort(times.begin(), times.end());
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r')) log.pop_back();
    std::printf("%-28s median %8.1f ms   %s\n", c.name.c_str(), times[1], log.c_str());
  }
  return 0;
}

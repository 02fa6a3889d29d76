// Scenario file text, loaded as `corvane-run --scenario` loads it: it is a
// scenario, or it is refused with "FILE:LINE: why" where LINE is a line of
// the text. A crash, a hang, a sanitizer report or a refusal without a real
// line is a finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/scenario_file.h"
#include "runtime/box_timer.h"
#include "runtime/device_config.h"

using namespace corvane;

namespace {

[[noreturn]] void finding(const std::string& what, const std::string& text) {
  std::fprintf(stderr, "%s\n--- scenario:\n%s\n", what.c_str(), text.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const QString file = QStringLiteral("fuzz.yaml");
  Scenario scenario;
  std::string error;
  long lines = 1;
  for (char c : text) lines += c == '\n';
  if (!load_scenario_text(file, text, &scenario, &error)) {
    const std::string head = "fuzz.yaml:";
    char* end = nullptr;
    const long line = error.rfind(head, 0) == 0 ? std::strtol(error.c_str() + head.size(), &end, 10) : 0;
    if (line < 1 || line > lines || !end || std::string(end).rfind(": ", 0) != 0 || std::string(end).size() <= 2)
      finding("refused without a real FILE:LINE: " + error, text);
    return 0;
  }
  for (const Step& step : scenario.steps) {
    if (step.line < 1 || step.line > lines) finding("a step at line " + std::to_string(step.line), text);
    if (step.timeout_ms < 0 || step.timeout_ms > MAX_BOX_WAIT_MS) finding("a step waits " + std::to_string(step.timeout_ms), text);
  }
  // The check against a box uses every label and number the steps hold.
  DeviceConfig box;
  check_scenario_box(scenario, box, &error);
  return 0;
}

// A test scenario read from YAML: which script on which box, and the steps
// that drive it (click, type, write a UART, Stop) and check it (log, panel,
// UART, end code). Loading is strict: an unknown step or key, a bad value or
// a label the box lacks is refused with FILE:LINE before anything runs.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

enum class StepKind {
  WAIT_LOG, EXPECT_LOG, TOGGLE, EXPECT_PANEL, WAIT_PANEL, SET_ADC,
  WRITE_UART, WAIT_UART, DELAY, STOP, WAIT_END,
  EXPECT_WORLD, WAIT_WORLD, SET_WORLD,
};

// The step's name as a scenario writes it ("wait-log").
const char* step_name(StepKind kind);

// A counter of a world's device or peer compared with a number: reads >= 3.
struct WorldCheck {
  std::string key;  // "reads", "received-on:corvane/telemetry"
  std::string op;   // ">=", "<=", ">", "<", "=="
  long long n = 0;
  bool holds(long long value) const;
};

struct Step {
  StepKind kind = StepKind::STOP;
  int line = 0;                                    // 1-based line in the file
  std::string text;                                // wait-log, expect-log
  std::vector<std::pair<std::string, int>> panel;  // label, level: expect-panel, wait-panel
  std::vector<std::pair<int, QString>> adc;        // box (0 is DC), text typed into it: set-adc
  int input = 0;                                   // toggle: 1-based input
  int port = 0;                                    // write-uart, wait-uart: 1-based UART
  std::string bytes;                               // write-uart, wait-uart
  bool hex = false;                                // the bytes were given as hex (and are shown so)
  std::int64_t timeout_ms = 5000;                  // waiting steps; delay: its length
  int code = -1;                                   // wait-end: the error code, -1 any
  std::string world_model;                         // expect-world, wait-world, set-world: device or peer name
  std::vector<WorldCheck> world_checks;            // expect-world, wait-world
  std::string world_change;                        // set-world: the change, as YAML text
};

struct Scenario {
  QString file;       // as given
  std::string name;   // "name", else the file's base name
  QString script;     // relative to the file's folder, resolved; empty when not named
  int script_line = 0;
  // Box settings as the device-count options take them: {"--inputs", "2"};
  // "clock" and "seed" come here too.
  std::vector<std::pair<QString, QString>> box;
  int box_line = 0;
  std::int64_t timeout_ms = 30000;
  std::vector<Step> steps;

  // "FILE:LINE: " for messages about line `line`.
  std::string where(int line) const;
};

// Scenario files larger than this are refused before they are parsed.
inline constexpr qint64 MAX_SCENARIO_BYTES = qint64{4} << 20;

// Reads and checks `path`; false with "FILE:LINE: what is wrong" in *error
// (or "cannot read PATH: why" for a file that is not a regular one, or too large).
bool load_scenario(const QString& path, Scenario* out, std::string* error);
// The same for a scenario's text, named `path` in messages.
bool load_scenario_text(const QString& path, const std::string& text, Scenario* out, std::string* error);

// Checks the steps against the box the run has (labels, input, analog and
// UART numbers); false with "FILE:LINE: ..." in *error.
struct DeviceConfig;
bool check_scenario_box(const Scenario& s, const DeviceConfig& config, std::string* error);

// "500ms", "2s", "1.5s" in ms; -1 when malformed or longer than
// MAX_BOX_WAIT_MS (ten years).
std::int64_t parse_duration(const std::string& text);

}  // namespace corvane

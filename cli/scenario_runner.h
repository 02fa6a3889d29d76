// Drives one run by its expectations: the texts of --expect-text and
// --fail-text and the steps of a scenario. It works the core as a user
// would (click an input, type an analog value, press Stop), feeds attached
// UARTs, and watches the headless view (log, panel) and the UART bytes the
// script sends. The first failure ends the run with one line on standard
// error saying what was expected and what was seen.
#pragma once

#include <QObject>
#include <QStringList>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "cli/expectations.h"
#include "cli/headless_view.h"
#include "cli/scenario_file.h"
#include "runtime/box_timer.h"
#include "runtime/device_config.h"
#include "runtime/run_observer.h"

namespace corvane {

class WorkbenchCore;
class World;

struct Expectations {
  QStringList expect_texts;
  QStringList fail_texts;
  std::int64_t timeout_ms = 0;  // 0: none
  int timeout_exit_code = 42;
};

inline constexpr int EXIT_EXPECTATION_FAILED = 10;

class ScenarioRunner : public QObject, public ViewListener, public RunObserver {
  Q_OBJECT

 public:
  // `scenario` may have no steps (plain --expect-text runs); it must outlive the runner.
  ScenarioRunner(WorkbenchCore& core, const Scenario& scenario, Expectations expectations);

  // Before the run: the UARTs the steps write to or wait on are taken from
  // their host ports; they belong to the scenario for this run.
  void attach_uarts();
  // Right after the run started.
  void start();
  // The world of the run, for the world steps (null: none).
  void set_world(World* world) { world_ = world; }

  void log_appended(std::string_view text) override;
  void panel_changed(const std::string& label, int level) override;
  void uart_out(int port, const char* data, std::size_t n) override;
  void uart_state(int port, bool open) override;
  void world(const std::string& who, const std::string& what) override;

 protected:
  bool event(QEvent* e) override;

 signals:
  // The run is over (the script has ended); `code` is the exit status.
  void finished(int code);

 private:
  enum class Outcome { DONE, WAIT, FAILED };

  void advance();
  void run_steps();
  Outcome try_step(const Step& s);
  void step_timed_out();
  void on_script_ended(int code);
  bool check_unexpected_end();
  void check_texts_done();
  void fail(const Step* s, const std::string& expected, const std::string& seen, int code = EXIT_EXPECTATION_FAILED);
  void finish(int code, const std::string& message);

  // What a step waits for and what there is instead, for messages.
  std::string expected_of(const Step& s) const;
  std::string seen_for(const Step& s) const;
  std::string panel_text() const;
  std::string end_text() const;
  bool panel_holds(const Step& s) const;
  std::string world_counts(const Step& s) const;

  WorkbenchCore& core_;
  World* world_ = nullptr;
  const Scenario& scenario_;
  Expectations exp_;
  DeviceConfig config_;

  LogRecord log_;
  std::size_t log_cursor_ = 0;  // wait-log searches from the end of its last match
  std::vector<bool> texts_seen_;
  std::map<std::string, int> panel_;
  std::array<std::string, DeviceConfig::MAX_UARTS + 1> uart_seen_;
  std::array<std::size_t, DeviceConfig::MAX_UARTS + 1> uart_cursor_{};
  // Which UARTs the script has open, as the box starts a run: UART1 only.
  std::array<bool, DeviceConfig::MAX_UARTS + 1> uart_open_{false, true};

  std::size_t step_ = 0;
  bool step_started_ = false;
  bool advancing_ = false;
  bool advance_again_ = false;
  BoxTimer step_timer_;
  BoxTimer whole_timer_;

  bool ended_ = false;
  int end_code_ = 0;
  bool stop_pressed_ = false;
  bool finished_ = false;
  int exit_code_ = 0;
};

}  // namespace corvane

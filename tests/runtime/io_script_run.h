// Runs box scripts through the workbench core for the io module tests: the
// test thread is the main thread, so peers it creates (servers, ptys) are
// served while it waits for the run to end.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "runtime/workbench_core.h"
#include "runtime/workbench_view.h"

namespace corvane::io_test {

class LogView : public WorkbenchView {
 public:
  std::string log;
  std::vector<std::string> notices;
  bool ended = false;
  int code = -1;
  void show_led(int, int) override {}
  void show_output(int, int) override {}
  void show_input(int, int) override {}
  void append_log(std::string_view text) override { log.append(text); }
  void show_notice(std::string_view text) override { notices.emplace_back(text); }
  void run_began() override {}
  void run_ended(int c) override {
    ended = true;
    code = c;
  }
};

// Runs the event loop until `done` holds or `ms` pass.
inline bool pump_until(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

struct ScriptRun {
  WorkbenchCore core;
  LogView view;

  ScriptRun() { core.set_view(&view); }
  ~ScriptRun() {
    if (core.running()) core.stop();
    pump_until([&] { return core.orphan_count() == 0; }, 3000);
  }

  // Starts a run; `while_running` is called on every turn of the loop
  // until the script ends (or `ms` pass, then the run is stopped).
  std::string run(const std::string& text, int ms = 10000, const std::function<void()>& while_running = {}) {
    view.log.clear();
    view.ended = false;
    core.run_text(QByteArray(text.data(), static_cast<qsizetype>(text.size())), "t.js");
    return wait(ms, while_running);
  }

  // Runs a script file as the Run button does.
  std::string run_file(const QString& path, int ms = 10000) {
    view.log.clear();
    view.ended = false;
    if (core.run(path) != WorkbenchCore::STARTED) return "not started";
    return wait(ms, {});
  }

 private:
  std::string wait(int ms, const std::function<void()>& while_running) {
    const bool done = pump_until(
        [&] {
          if (while_running) while_running();
          return view.ended;
        },
        ms);
    if (!done) {
      core.stop();
      pump_until([&] { return view.ended; }, 3000);
    }
    return view.log;
  }
};

// The message of a script error in the log, without its trace.
inline std::string error_line(const std::string& log) {
  const std::string tag = "SCRIPT: error: ";
  const auto at = log.find(tag);
  if (at == std::string::npos) return "";
  const auto begin = at + tag.size();
  const auto end = std::min(log.find("\r\n", begin), log.find("  at ", begin));
  return log.substr(begin, end - begin);
}

// One call per run and the message of the error it must raise.
struct ErrorCase {
  const char* call;
  const char* message;
};
template <std::size_t N>
void expect_errors(ScriptRun& r, const ErrorCase (&cases)[N]) {
  for (const ErrorCase& c : cases) EXPECT_EQ(error_line(r.run(std::string(c.call) + ";\n")), c.message) << c.call;
}

}  // namespace corvane::io_test

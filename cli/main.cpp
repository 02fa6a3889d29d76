// corvane-run: one script on the workbench core without a window.
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "cli/headless_view.h"
#include "cli/options.h"
#include "runtime/workbench_core.h"

using namespace corvane;

namespace {
// These equal EXIT_USAGE and EXIT_NO_INPUT in cli/front/exit_status.h.
constexpr int EXIT_USAGE = 64;
constexpr int EXIT_NO_INPUT = 66;
}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  RunOptions options;
  QString error;
  QStringList args = QCoreApplication::arguments();
  // Looked for anywhere on the line before parsing, so help is printed even when other arguments
  // would be refused.
  if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  if (!parse_command_line(args, &options, &error)) {
    std::fprintf(stderr, "corvane-run: %s\n\n%s", qPrintable(error), usage_text().c_str());
    return EXIT_USAGE;
  }
  // A replacing command runs without any core or view being built.
  if (options.instead) return options.instead();

  WorkbenchCore core;
  HeadlessView view(core);
  core.set_view(&view);
  core.set_log_flush_interval(0);
  // As the window does at start: serial number, panel, clock.
  core.set_serial_number(options.config.serial_number);
  core.rebuild_panel(options.config);
  for (auto& setup : options.setup) {
    if (!setup(core, &error)) {
      std::fprintf(stderr, "corvane-run: %s\n", qPrintable(error));
      return EXIT_USAGE;
    }
  }
  // Actions due at 0 are applied before the script starts; later ones get timers once it has
  // started.
  for (auto& a : options.actions)
    if (a.at_ms == 0) a.apply(core);

  // A missing file is reported before the core tries to start it; a start that still fails gets
  // the same message and status.
  if (!QFileInfo(options.script).isFile()) {
    std::fprintf(stderr, "corvane-run: cannot read %s\n", qPrintable(options.script));
    return EXIT_NO_INPUT;
  }
  if (core.run(options.script) != WorkbenchCore::STARTED) {
    std::fprintf(stderr, "corvane-run: cannot read %s\n", qPrintable(options.script));
    return EXIT_NO_INPUT;
  }
  int exit_code = 0;
  QObject::connect(&core, &WorkbenchCore::scriptEnded, &app, [&](int code, bool) {
    // The same mapping as script_exit_status: 12 or -1 both become 1.
    exit_code = code >= 0 && code <= 9 ? code : 1;
    app.quit();
  });
  for (auto& a : options.actions)
    if (a.at_ms > 0) QTimer::singleShot(a.at_ms, &core, [&core, apply = a.apply] { apply(core); });
  if (options.timeout_seconds > 0) {
    QTimer::singleShot(static_cast<int>(options.timeout_seconds * 1000), &core, [&] {
      core.stop();
      // A thread stuck in a host call may never end: give it a moment, then
      // leave with the canceled status rather than hang.
      QTimer::singleShot(2000, &core, [] {
        std::fflush(stdout);
        // _Exit skips stdio's own flushing at exit, so log text still buffered would be lost
        // without the fflush before it.
        std::_Exit(9);
      });
    });
  }
  app.exec();
  // Stays 0 if the event loop ends without scriptEnded ever arriving.
  return exit_code;
}

// The Qt runner of corvane-run: one script on the workbench core without a
// window, or a folder of scenarios (corvane-run test). A private library,
// entered by the front (cli/front/) for every run it does not do itself.
#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "cli/dap_adapter.h"
#include "cli/front/exit_status.h"
#include "cli/headless_view.h"
#include "cli/options.h"
#include "cli/run_probes.h"
#include "cli/scenario_file.h"
#include "cli/scenario_runner.h"
#include "cli/test_command.h"
#include "cli/trace_writer.h"
#include "lsp/language_server.h"
#include "runtime/version.h"
#include "runtime/workbench_core.h"
#include "world/virtual_world_clock.h"
#include "world/world.h"

using namespace corvane;

namespace {

// Loads the --scenario file into `scenario` and takes its script, box and
// timeout where the command line gave none; 0, or the exit status after
// printing why.
int take_scenario(RunOptions& options, Scenario* scenario) {
  std::string error;
  if (!load_scenario(options.scenario, scenario, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return EXIT_USAGE;
  }
  if (options.script.isEmpty()) {
    if (scenario->script.isEmpty()) {
      std::fprintf(stderr, "%sno script: name one with \"script:\" or on the command line\n", scenario->where(1).c_str());
      return EXIT_USAGE;
    }
    // The scenario named it, so the scenario's line is where to look.
    if (!QFileInfo(scenario->script).isFile()) {
      std::fprintf(stderr, "%sscript: cannot read %s\n", scenario->where(scenario->script_line).c_str(),
                   qPrintable(scenario->script));
      return EXIT_NO_INPUT;
    }
    options.script = scenario->script;
  }
  for (const auto& [option, value] : scenario->box) {
    if (options.given.contains(option)) continue;
    QString why;
    if (!find_cli_option(option)->apply(options, value, &why)) {
      std::fprintf(stderr, "%sbox: %s\n", scenario->where(scenario->box_line).c_str(), qPrintable(why));
      return EXIT_USAGE;
    }
  }
  if (!options.given.contains(QStringLiteral("--timeout"))) options.timeout_seconds = scenario->timeout_ms / 1000.0;
  return 0;
}

// A virtual run cannot fast-forward a real peer: names the first one
// attached, or is empty.
std::string real_attachment(const WorkbenchCore& core, const World* world) {
  if (world && world->real_network()) return "the world " + world->file() + " lets connections reach the real network";
  const QStringList ports = core.serial_choices();
  for (int k = 0; k < ports.size(); ++k)
    if (!ports[k].isEmpty()) return "UART" + std::to_string(k + 1) + " is bridged to " + ports[k].toStdString();
  return {};
}

}  // namespace

// The command line as corvane-run got it; the exit status.
extern "C" __attribute__((visibility("default"))) int corvane_run_main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  RunOptions options;
  QString error;
  QStringList args = QCoreApplication::arguments();
  if (args.size() > 1 && args[1] == QLatin1String("test")) return stdout_checked(run_test_command(args.mid(2)));
  if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
    std::fputs(usage_text().c_str(), stdout);
    return 0;
  }
  // Hidden: the build writes the man page with it, so it follows the table.
  if (args.contains(QStringLiteral("--help-man"))) {
    std::fputs(man_page_text(man_page(), CORVANE_VERSION).c_str(), stdout);
    return 0;
  }
  if (!parse_command_line(args, &options, &error)) {
    std::fprintf(stderr, "corvane-run: %s\n\n%s", qPrintable(error), usage_text().c_str());
    return EXIT_USAGE;
  }
  if (options.instead) return stdout_checked(options.instead());
  if (options.dap && options.virtual_time) {
    std::fputs("corvane-run: --clock virtual: an editor's debugger is attached (--dap); real peers cannot be "
               "fast-forwarded\n",
               stderr);
    return EXIT_USAGE;
  }
  if (options.dap) return run_dap_adapter(app, options);
  if (options.lsp) return run_language_server();
  Scenario scenario;
  if (!options.scenario.isEmpty()) {
    if (!QFileInfo(options.scenario).isFile()) {
      std::fprintf(stderr, "corvane-run: cannot read %s\n", qPrintable(options.scenario));
      return EXIT_NO_INPUT;
    }
    if (const int refused = take_scenario(options, &scenario)) return refused;
  }
  if (!check_device_options(options, &error)) {
    std::fprintf(stderr, "corvane-run: %s\n", qPrintable(error));
    return EXIT_USAGE;
  }
  std::shared_ptr<World> world;
  if (!options.world.isEmpty()) {
    std::string why;
    world = World::load(options.world.toStdString(), &why);
    if (!world) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return EXIT_USAGE;
    }
  }
  const bool expecting = !options.scenario.isEmpty() || !options.expect_texts.isEmpty() || !options.fail_texts.isEmpty();

  WorkbenchCore core;
  HeadlessView view(core);
  core.set_view(&view);
  core.set_log_flush_interval(0);
  core.set_random_seed(options.seed);
  core.set_virtual_time(options.virtual_time);
  // Only a scenario or expectations answer the box from the main thread.
  core.set_main_answers(false);
  if (world) {
    world->set_seed(options.seed);
    if (options.virtual_time)
      world->set_clock_factory([&core] { return std::make_unique<VirtualWorldClock>(*core.virtual_clock()); });
  }
  core.set_world(world);
  // As the window does at start: serial number, panel, clock.
  core.set_serial_number(options.config.serial_number);
  core.rebuild_panel(options.config);
  for (auto& setup : options.setup) {
    if (!setup(core, &error)) {
      std::fprintf(stderr, "corvane-run: %s\n", qPrintable(error));
      return EXIT_USAGE;
    }
  }
  std::string box_error;
  if (!check_scenario_box(scenario, core.config(), &box_error)) {
    std::fprintf(stderr, "%s\n", box_error.c_str());
    return EXIT_USAGE;
  }
  for (auto& a : options.actions)
    if (a.at_ms == 0) a.apply(core);

  if (!QFileInfo(options.script).isFile()) {
    std::fprintf(stderr, "corvane-run: cannot read %s\n", qPrintable(options.script));
    return EXIT_NO_INPUT;
  }

  // Observers exist only when asked for: a plain run installs none.
  TraceWriter trace;
  if (!options.trace.isEmpty()) {
    if (!trace.open(options.trace)) {
      std::fprintf(stderr, "corvane-run: cannot write %s\n", qPrintable(options.trace));
      return EXIT_CANNOT_WRITE;
    }
    view.add_listener(&trace);
    core.run_stream().subscribe(&trace);
  }
  std::unique_ptr<ScenarioRunner> runner;
  if (expecting) {
    Expectations exp{options.expect_texts, options.fail_texts, static_cast<std::int64_t>(options.timeout_seconds * 1000),
                     options.timeout_exit_code};
    runner = std::make_unique<ScenarioRunner>(core, scenario, std::move(exp));
    core.set_main_answers(true);
    runner->attach_uarts();
    runner->set_world(world.get());
    view.add_listener(runner.get());
    core.run_stream().subscribe(runner.get());
    QObject::connect(runner.get(), &ScenarioRunner::finished, &app, [](int code) { QCoreApplication::exit(code); });
  }
  if (options.virtual_time) {
    const std::string real = real_attachment(core, world.get());
    if (!real.empty()) {
      std::fprintf(stderr, "corvane-run: --clock virtual: %s; real peers cannot be fast-forwarded\n", real.c_str());
      return EXIT_USAGE;
    }
    trace.use_virtual_clock(core.virtual_clock());
  }
  RunProbes probes(options);
  probes.attach(core);

  for (auto& a : options.actions)
    if (a.at_ms > 0) core.call_after_start(a.at_ms, &core, [&core, apply = a.apply] { apply(core); });
  int exit_code = 0;
  if (!runner) {
    QObject::connect(&core, &WorkbenchCore::scriptEnded, &app, [&](int code, bool) {
      exit_code = script_exit_status(code);
      app.quit();
    });
    if (options.timeout_seconds > 0) {
      core.call_after_start(static_cast<std::int64_t>(options.timeout_seconds * 1000), &core, [&] {
        core.stop();
        // A thread stuck in a host call may never end: give it a moment, then
        // leave with the canceled status rather than hang.
        QTimer::singleShot(2000, &core, [] {
          std::fflush(stdout);
          std::_Exit(9);
        });
      });
    }
  }
  if (core.run(options.script) != WorkbenchCore::STARTED) {
    std::fprintf(stderr, "corvane-run: cannot read %s\n", qPrintable(options.script));
    return EXIT_NO_INPUT;
  }

  if (runner) {
    runner->start();
    exit_code = app.exec();
  } else {
    app.exec();
  }
  core.run_stream().unsubscribe(&trace);
  if (runner) core.run_stream().unsubscribe(runner.get());
  // Every file the run wrote, and the log on standard output, must be whole:
  // a full disk fails the run rather than passing with a cut file.
  bool written = probes.finish();
  if (!trace.close(&error)) {
    std::fprintf(stderr, "corvane-run: %s\n", qPrintable(error));
    written = false;
  }
  if (!written && exit_code == 0) exit_code = EXIT_CANNOT_WRITE;
  return stdout_checked(exit_code);
}

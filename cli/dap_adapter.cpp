/*
 * Serves a debug adapter over standard input and output. A reader thread cuts framed messages out
 * of standard input and posts each one to the main thread, where a DapSession handles it and
 * writes reply frames to standard output. The session's launch callback turns the launch request
 * into RunOptions and prepares the core; its start callback schedules the timed actions and runs
 * the script. When the session signals it has finished, the event loop quits, the core is stopped,
 * and the process exits directly without waiting for the reader.
 */
#include "cli/dap_adapter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <thread>

#include "cli/options.h"
#include "cli/user_notice.h"
#include "debugger/dap_framing.h"
#include "debugger/dap_request.h"
#include "debugger/dap_session.h"
#include "runtime/thread_handoff.h"
#include "runtime/workbench_core.h"

namespace corvane {

namespace {

// Prepares the core from a launch request: the runner's options, the
// working folder and the program. False with a message.
bool launch(WorkbenchCore& core, const nlohmann::json& args, RunOptions* options, QString* error) {
  const auto program = args.find("program");
  // A missing or non-string "program" fails the launch before anything else is touched.
  if (program == args.end() || !program->is_string()) {
    *error = QStringLiteral("launch needs \"program\", the script to run");
    return false;
  }
  const std::string cwd = text_arg(args, "cwd", "");
  // An empty cwd keeps the current folder. Otherwise the process's folder changes, so relative
  // paths in the options resolve from it.
  if (!cwd.empty() && !QDir::setCurrent(QString::fromStdString(cwd))) {
    *error = QStringLiteral("cannot change to the folder %1").arg(QString::fromStdString(cwd));
    return false;
  }
  // Builds a command line that parse_command_line reads as usual. For example, args ["--inputs",
  // "2"] with program "a.js" becomes corvane-run --inputs 2 a.js.
  QStringList line{QStringLiteral("corvane-run")};
  for (const auto& a : array_arg(args, "args")) {
    if (!a.is_string()) {
      *error = QStringLiteral("\"args\" is a list of texts, such as \"--inputs\", \"2\"");
      return false;
    }
    line << QString::fromStdString(a.get<std::string>());
  }
  line << QString::fromStdString(program->get<std::string>());
  if (!parse_command_line(line, options, error)) return false;
  if (!QFileInfo(options->script).isFile()) {
    *error = QStringLiteral("cannot read %1").arg(options->script);
    return false;
  }
  core.set_serial_number(options->config.serial_number);
  core.rebuild_panel(options->config);
  // Setup steps run in order, and the first one that fails ends the launch with its error.
  for (auto& setup : options->setup)
    if (!setup(core, error)) return false;
  // Actions timed at 0 ms are applied now, before the script starts. The later ones are scheduled
  // in on_start.
  for (auto& a : options->actions)
    if (a.at_ms == 0) a.apply(core);
  return true;
}

}  // namespace

int run_dap_adapter(QCoreApplication& app, const RunOptions&) {
  WorkbenchCore core;
  core.set_log_flush_interval(0);
  DapSession session(core, [](const std::string& frame) {
    std::fwrite(frame.data(), 1, frame.size(), stdout);
    std::fflush(stdout);
  });
  core.set_view(&session);
  // A virtual port's end shows in the Debug Console, where the user looks.
  set_user_notice_sink([&session](const std::string& line) { session.notice(line); });
  RunOptions options;
  session.on_launch = [&](const nlohmann::json& args, QString* error) {
    // Reset so a second launch request starts from default options, not the previous launch's.
    options = RunOptions{};
    if (!launch(core, args, &options, error)) return false;
    session.set_source_dir(QFileInfo(options.script).absolutePath());
    return true;
  };
  session.on_start = [&](QString* error) {
    for (auto& a : options.actions)
      if (a.at_ms > 0) core.call_after_start(a.at_ms, &core, [&core, apply = a.apply] { apply(core); });
    if (core.run(options.script) != WorkbenchCore::STARTED) {
      *error = QStringLiteral("cannot read %1").arg(options.script);
      return false;
    }
    return true;
  };
  // Queued, so quit takes effect only after the handler that emitted finished has returned.
  QObject::connect(&session, &DapSession::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);

  // Standard input is read on its own thread; each message is handed to the
  // session on the main thread.
  CallHost inbox;
  std::thread reader([&session, &inbox] {
    DapFrameReader frames;
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      // An interrupted read is retried. End of input (0) or any other error ends the loop.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      frames.feed(buf, static_cast<std::size_t>(n));
      std::string body;
      DapFrameReader::Result r;
      // One read can carry several messages or only part of one, so every complete message is
      // taken out before reading again. Each body is copied into its posted call.
      while ((r = frames.next(&body)) == DapFrameReader::MESSAGE)
        post_call(&inbox, [&session, body] { session.handle(body); });
      if (r == DapFrameReader::BAD_HEADER) {
        std::fprintf(stderr, "corvane-run: bad message header on standard input\n");
        break;
      }
    }
    // Posted on every way out of the loop, so the session always learns that the input is closed.
    post_call(&inbox, [&session] { session.connection_closed(); });
  });
  app.exec();
  if (core.running()) core.stop();
  core.set_debug_hook(nullptr);
  // The reader may still wait on standard input; the process ends without it.
  reader.detach();
  std::fflush(stdout);
  // _Exit runs no static destructors or atexit handlers, so nothing is torn down under the
  // detached reader. It also flushes nothing, which is why stdout is flushed just above.
  std::_Exit(0);
}

}  // namespace corvane

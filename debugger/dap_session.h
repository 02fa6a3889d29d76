// One Debug Adapter Protocol session over a workbench core: the requests an
// editor sends, the events it is told. The session lives on the main thread;
// whatever reads engine state runs as a task on the stopped script thread
// (ScriptDebugger), which answers from there. Messages go out through a
// thread-safe writer.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

#include "debugger/dap_request.h"
#include "debugger/script_debugger.h"
#include "runtime/workbench_view.h"

namespace corvane {

class WorkbenchCore;

class DapSession : public QObject, public WorkbenchView {
  Q_OBJECT

 public:
  using json = nlohmann::json;
  // `write` gets each framed message; it is called from the main and the
  // script thread, one call at a time.
  DapSession(WorkbenchCore& core, std::function<void(const std::string&)> write);
  ~DapSession() override;

  // `launch`: takes the arguments (program, args, cwd...) and prepares the
  // core; false with a message refuses it. Unset: launch is refused.
  std::function<bool(const json& arguments, QString* error)> on_launch;
  // Starts the run once the editor has set its breakpoints; false with a message.
  std::function<bool(QString* error)> on_start;
  // Where the scripts the engine names (file names only) are read from:
  // stack frames name files there, and breakpoints set on them apply.
  void set_source_dir(const QString& dir);
  // Whether `attach` is accepted (the window's port) rather than `launch`.
  bool attach_mode = false;
  // Attach mode: what the editor's `attach` must carry as "token". Until it
  // has, only `initialize` is served; anything else is refused, and the
  // editor is let go (finished).
  std::string token;

  // A line for the user in the Debug Console.
  void notice(const std::string& line) { output("console", line); }
  bool admitted() const { return admitted_ || token.empty(); }
  // One message body from the editor.
  void handle(const std::string& body);
  // The editor went away: a launched run stops; an attached run goes on
  // without the debugger.
  void connection_closed();

  // ---- WorkbenchView: the box log and the panel as output events ------------
  void show_led(int k, int level) override;
  void show_output(int k, int level) override;
  void show_input(int k, int level) override;
  void append_log(std::string_view text) override;
  void run_began() override;
  void run_ended(int code) override;

 signals:
  // After `disconnect` has been answered, or the connection closed.
  void finished();
  // Attach mode: the editor has attached and set its breakpoints, so a run
  // that waits for it may start.
  void configured();
  // The run stopped in the debugger (why: breakpoint, step...), or goes on
  // (empty). Emitted on the script thread for a stop.
  void held(const QString& reason);

 private:
  void request(const DapRequest& req);
  void respond(const DapRequest& req, json body = json::object());
  void fail(const DapRequest& req, const std::string& message);
  void event(const std::string& name, json body = json::object());
  void send(json msg);
  void output(const std::string& category, const std::string& text);
  void panel_line(const std::string& label, int level);
  void maybe_start();
  // Attach mode: lets the window's run go on without the debugger.
  void detach();
  // Runs `work` on the stopped script thread and answers with its body;
  // answers with an error when the run is not stopped.
  void when_stopped(const DapRequest& req, std::function<json(ScriptDebugger::Paused&)> work);

  json set_breakpoints(const json& args);
  // The members of a reference; `filter` "indexed" pages through elements
  // (from `start`, `count` of them, 0: all), "named" gives the others.
  json variables(ScriptDebugger::Paused& p, int ref, const std::string& filter, int start, int count);
  json value_json(ScriptDebugger::Paused& p, Value v, int frame, const char* value_key);

  WorkbenchCore& core_;
  std::function<void(const std::string&)> write_;
  std::mutex write_mutex_;
  int seq_ = 1;  // under write_mutex_
  ScriptDebugger debugger_;
  bool launched_ = false;
  bool configured_ = false;
  bool started_ = false;
  bool stop_on_entry_ = false;
  bool no_debug_ = false;
  bool admitted_ = false;  // attach mode: the editor gave the token  // a launch that only runs: no hook, no stops
  QString source_dir_;
  bool ended_ = false;
  // Attach mode: the run that was going on when the editor attached; it
  // took no hook, so it is not debugged.
  std::uint64_t undebugged_run_ = 0;
};

// The framed error response to the request in `body`, for an editor that is
// not served at all (a second one at the window's port).
std::string dap_refusal(const std::string& body, const std::string& message);

}  // namespace corvane

#include "debugger/dap_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "debugger/dap_framing.h"
#include "engine/api.h"
#include "engine/compiler.h"
#include "runtime/device_config.h"
#include "runtime/workbench_core.h"

namespace corvane {

namespace {

constexpr int THREAD_ID = 1;

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// The lines with code of a script file, read by compiling it aside; empty
// (with the reason) when it does not compile.
std::vector<int> code_lines_of(const QString& path, std::string* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = "cannot read " + utf8(path);
    return {};
  }
  QByteArray text = f.readAll();
  EngineOwner owner(create_engine(EngineHost{}));
  Engine* e = owner.get();
  std::vector<int> lines;
  if (compile_script(e, utf8(QFileInfo(path).fileName()).c_str(), text.constData(),
                     static_cast<std::size_t>(text.size())) == 0) {
    CodeMap map;
    for (const CodeLines* part : map.all(e)) lines = part->code_lines;
  } else {
    *error = error_text(e);
  }
  return lines;
}

DapSession::json error_response(const DapSession::json& req, const std::string& message) {
  return {{"type", "response"},
          {"request_seq", req.value("seq", 0)},
          {"success", false},
          {"command", req.value("command", "")},
          {"message", message}};
}

std::string framed(const DapSession::json& msg) {
  return dap_frame(msg.dump(-1, ' ', false, DapSession::json::error_handler_t::replace));
}

}  // namespace

std::string dap_refusal(const std::string& body, const std::string& message) {
  DapSession::json req = DapSession::json::parse(body, nullptr, false);
  if (req.is_discarded() || !req.is_object()) req = DapSession::json::object();
  DapSession::json msg = error_response(req, message);
  msg["seq"] = 1;
  return framed(msg);
}

DapSession::DapSession(WorkbenchCore& core, std::function<void(const std::string&)> write)
    : core_(core), write_(std::move(write)) {
  debugger_.on_stopped = [this](const StopEvent& stop) {
    json body = {{"reason", stop.reason}, {"threadId", THREAD_ID}, {"allThreadsStopped", true}};
    if (!stop.description.empty()) {
      body["description"] = stop.description;
      body["text"] = stop.description;
    }
    // Told before the editor hears of the stop, so it can never undo a resume.
    emit held(QString::fromStdString(stop.reason));
    event("stopped", body);
  };
  debugger_.on_log = [this](const std::string& text) { output("console", text); };
}

DapSession::~DapSession() {
  if (core_.debug_hook() == &debugger_) core_.set_debug_hook(nullptr);
}

// ---- messages ----------------------------------------------------------------------

void DapSession::handle(const std::string& body) {
  json req = json::parse(body, nullptr, false);
  if (req.is_discarded() || !req.is_object() || req.value("type", "") != "request" || !req.contains("command")) {
    output("console", "ignored a message that is not a request\n");
    return;
  }
  try {
    request(req);
  } catch (const json::exception& e) {
    fail(req, std::string("bad arguments: ") + e.what());
  }
}

void DapSession::respond(const json& req, json body) {
  send({{"type", "response"},
        {"request_seq", req.value("seq", 0)},
        {"success", true},
        {"command", req["command"]},
        {"body", std::move(body)}});
}

void DapSession::fail(const json& req, const std::string& message) { send(error_response(req, message)); }

void DapSession::event(const std::string& name, json body) {
  send({{"type", "event"}, {"event", name}, {"body", std::move(body)}});
}

// Numbers and writes the message under one lock, so messages leave in the
// order of their numbers whichever thread sends them.
void DapSession::send(json msg) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  msg["seq"] = seq_++;
  write_(framed(msg));
}

void DapSession::output(const std::string& category, const std::string& text) {
  event("output", {{"category", category}, {"output", text}});
}

// ---- the view --------------------------------------------------------------------------

void DapSession::panel_line(const std::string& label, int level) {
  output("console", "panel " + label + " " + std::to_string(level) + "\n");
}
void DapSession::show_led(int k, int level) { panel_line(core_.config().led_label(k), level); }
void DapSession::show_output(int k, int level) { panel_line(DeviceConfig::output_label(k), level); }
void DapSession::show_input(int k, int level) { panel_line(DeviceConfig::input_label(k), level); }
void DapSession::append_log(std::string_view text) { output("stdout", std::string(text)); }

void DapSession::run_began() {
  // The window's runs: the first one started after the attach is debugged.
  if (!attach_mode || !launched_ || core_.current_run_id() == undebugged_run_) return;
  started_ = true;
  ended_ = false;
}

void DapSession::run_ended(int code) {
  if (!started_ || ended_) return;
  ended_ = true;
  event("exited", {{"exitCode", code}});
  event("terminated");
  if (attach_mode) {
    // The window's next run may be debugged again.
    started_ = false;
    ended_ = false;
  }
}

// ---- requests ----------------------------------------------------------------------------

void DapSession::maybe_start() {
  if (!launched_ || !configured_ || started_) return;
  if (attach_mode) {
    emit configured();
    return;
  }
  started_ = true;
  if (stop_on_entry_) debugger_.request_pause("entry");
  core_.set_debug_hook(&debugger_);
  QString error;
  if (!on_start || !on_start(&error)) {
    output("stderr", "corvane-run: " + utf8(error) + "\n");
    ended_ = true;
    event("exited", {{"exitCode", 66}});
    event("terminated");
  }
}

void DapSession::when_stopped(const json& req, std::function<json(ScriptDebugger::Paused&)> work) {
  bool queued = debugger_.run_stopped([this, req, work](ScriptDebugger::Paused& p) {
    try {
      respond(req, work(p));
    } catch (const std::exception& e) {
      fail(req, e.what());
    }
  });
  if (!queued) fail(req, "the script is running; pause it first");
}

void DapSession::request(const json& req) {
  const std::string command = req["command"];
  const json args = req.value("arguments", json::object());
  if (command == "initialize") {
    respond(req, {{"supportsConfigurationDoneRequest", true},
                  {"supportsConditionalBreakpoints", true},
                  {"supportsHitConditionalBreakpoints", true},
                  {"supportsLogPoints", true},
                  {"supportsSetVariable", true},
                  {"supportsEvaluateForHovers", true},
                  {"supportsTerminateRequest", true},
                  {"exceptionBreakpointFilters",
                   json::array({{{"filter", "error"}, {"label", "Script errors"}, {"default", false}}})}});
    event("initialized");
  } else if (command == "launch" || command == "attach") {
    if ((command == "attach") != attach_mode) {
      fail(req, attach_mode ? "this window takes `attach`, not `launch`" : "corvane-run --dap takes `launch`");
      return;
    }
    QString error;
    if (!attach_mode && (!on_launch || !on_launch(args, &error))) {
      fail(req, utf8(error));
      return;
    }
    stop_on_entry_ = args.value("stopOnEntry", false);
    if (attach_mode) {
      core_.set_debug_hook(&debugger_);
      if (stop_on_entry_) debugger_.request_pause("entry");
      if (core_.running()) {
        undebugged_run_ = core_.current_run_id();
        output("console", "The run going on now started before the debugger attached and is not debugged. "
                          "Stop it and press Run: the next run is debugged.\n");
      }
    }
    launched_ = true;
    respond(req);
    maybe_start();
  } else if (command == "setBreakpoints") {
    respond(req, set_breakpoints(args));
  } else if (command == "setExceptionBreakpoints") {
    bool on = false;
    for (const auto& f : args.value("filters", json::array())) on = on || f == "error";
    debugger_.set_break_on_error(on);
    respond(req);
  } else if (command == "configurationDone") {
    configured_ = true;
    respond(req);
    maybe_start();
  } else if (command == "threads") {
    respond(req, {{"threads", json::array({{{"id", THREAD_ID}, {"name", "script"}}})}});
  } else if (command == "stackTrace") {
    when_stopped(req, [this](ScriptDebugger::Paused& p) {
      json frames = json::array();
      int id = 0;
      for (const CallFrameInfo& f : call_frames(p.engine, p.offset)) {
        const CodeLines* part = p.code.find(p.engine, f.offset);
        if (!part) continue;
        const CodeLines::Function* fn = part->function_at(f.offset);
        frames.push_back({{"id", id++},
                          {"name", fn ? fn->name : part->file},
                          {"line", part->line_at(f.offset)},
                          {"column", 1},
                          {"source",
                           {{"name", part->file},
                            {"path", utf8(QDir(source_dir).absoluteFilePath(QString::fromStdString(part->file)))}}}});
      }
      return json{{"stackFrames", frames}, {"totalFrames", frames.size()}};
    });
  } else if (command == "scopes") {
    int frame = args.value("frameId", 0);
    when_stopped(req, [frame](ScriptDebugger::Paused& p) {
      return json{{"scopes", json::array({{{"name", "Local"},
                                           {"presentationHint", "locals"},
                                           {"variablesReference", p.refs.add(VariableRefs::LOCALS, frame)},
                                           {"expensive", false}},
                                          {{"name", "Global"},
                                           {"variablesReference", p.refs.add(VariableRefs::GLOBALS, frame)},
                                           {"expensive", true}}})}};
    });
  } else if (command == "variables") {
    when_stopped(req, [this, args](ScriptDebugger::Paused& p) { return variables(p, args); });
  } else if (command == "setVariable") {
    when_stopped(req, [this, args](ScriptDebugger::Paused& p) {
      const VariableRefs::Ref* ref = p.refs.find(args.value("variablesReference", 0LL));
      if (!ref) throw std::runtime_error("unknown variablesReference");
      auto frames = call_frames(p.engine, p.offset);
      std::size_t frame = static_cast<std::size_t>(ref->frame) < frames.size() ? ref->frame : 0;
      std::string name = args.at("name"), error;
      Value v = VALUE_UNDEFINED;
      if (!evaluate_in_frame(p.engine, frames[frame], args.at("value").get<std::string>(), &v, &error))
        throw std::runtime_error(error);
      bool ok = ref->kind == VariableRefs::LOCALS    ? assign_in_frame(p.engine, frames[frame], name, v)
                : ref->kind == VariableRefs::GLOBALS ? assign_member(p.engine, global_object(p.engine), name, v)
                                                     : assign_member(p.engine, ref->value, name, v);
      if (!ok) throw std::runtime_error("cannot set " + name);
      return value_json(p, v, static_cast<int>(frame), "value");
    });
  } else if (command == "evaluate") {
    int frame = args.value("frameId", 0);
    std::string expression = args.at("expression");
    when_stopped(req, [this, frame, expression](ScriptDebugger::Paused& p) {
      auto frames = call_frames(p.engine, p.offset);
      std::size_t k = static_cast<std::size_t>(frame) < frames.size() ? frame : 0;
      Value v = VALUE_UNDEFINED;
      std::string error;
      if (!evaluate_in_frame(p.engine, frames[k], expression, &v, &error)) throw std::runtime_error(error);
      return value_json(p, v, static_cast<int>(k), "result");
    });
  } else if (command == "continue" || command == "next" || command == "stepIn" || command == "stepOut") {
    ScriptDebugger::Step step = command == "continue" ? ScriptDebugger::RUN
                                : command == "next"   ? ScriptDebugger::STEP_OVER
                                : command == "stepIn" ? ScriptDebugger::STEP_IN
                                                      : ScriptDebugger::STEP_OUT;
    respond(req, command == "continue" ? json{{"allThreadsContinued", true}} : json::object());
    debugger_.resume(step);
    emit held(QString());
  } else if (command == "pause") {
    debugger_.request_pause();
    respond(req);
  } else if (command == "terminate") {
    respond(req);
    if (core_.running()) core_.stop();
  } else if (command == "disconnect") {
    // An attached editor leaves the window's run going unless it asks otherwise.
    if (attach_mode) detach();
    if (core_.running() && args.value("terminateDebuggee", !attach_mode)) core_.stop();
    respond(req);
    emit finished();
  } else {
    fail(req, "unsupported request " + command);
  }
}

void DapSession::connection_closed() {
  if (attach_mode) detach();
  else if (core_.running()) core_.stop();
  emit finished();
}

void DapSession::detach() {
  if (core_.debug_hook() == &debugger_) core_.set_debug_hook(nullptr);
  debugger_.detach();
  emit held(QString());
  launched_ = false;
  started_ = false;
}

DapSession::json DapSession::set_breakpoints(const json& args) {
  QString path = QString::fromStdString(args.at("source").value("path", ""));
  std::string error;
  std::vector<int> lines = code_lines_of(path, &error);
  std::vector<Breakpoint> list;
  json out = json::array();
  for (const auto& b : args.value("breakpoints", json::array())) {
    Breakpoint bp;
    int wanted = b.at("line");
    // A line without code moves to the next line that has some.
    auto it = std::lower_bound(lines.begin(), lines.end(), wanted);
    bp.line = it != lines.end() ? *it : wanted;
    bp.condition = b.value("condition", "");
    bp.hit_condition = b.value("hitCondition", "");
    bp.log_message = b.value("logMessage", "");
    json shown = {{"verified", it != lines.end()}, {"line", bp.line}};
    if (it == lines.end()) shown["message"] = error.empty() ? "no code at or after this line" : error;
    out.push_back(shown);
    list.push_back(std::move(bp));
  }
  debugger_.set_breakpoints(utf8(QFileInfo(path).fileName()), std::move(list));
  return {{"breakpoints", out}};
}

DapSession::json DapSession::value_json(ScriptDebugger::Paused& p, Value v, int frame, const char* value_key) {
  return {{value_key, display_value(p.engine, v)},
          {"type", display_type(v)},
          {"variablesReference", has_members(v) ? p.refs.add(VariableRefs::MEMBERS, frame, v) : 0}};
}

DapSession::json DapSession::variables(ScriptDebugger::Paused& p, const json& args) {
  const VariableRefs::Ref* ref = p.refs.find(args.value("variablesReference", 0LL));
  if (!ref) throw std::runtime_error("unknown variablesReference");
  std::vector<NamedValue> list;
  if (ref->kind == VariableRefs::LOCALS) {
    auto frames = call_frames(p.engine, p.offset);
    if (static_cast<std::size_t>(ref->frame) < frames.size()) list = frame_locals(p.engine, frames[ref->frame]);
  } else {
    list = object_members(p.engine, ref->kind == VariableRefs::GLOBALS ? global_object(p.engine) : ref->value);
  }
  int frame = ref->frame;
  json out = json::array();
  for (const auto& [name, v] : list) {
    json item = value_json(p, v, frame, "value");
    item["name"] = name;
    out.push_back(std::move(item));
  }
  return {{"variables", out}};
}

}  // namespace corvane

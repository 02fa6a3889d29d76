/*
 * Serves one Debug Adapter Protocol client against a WorkbenchCore. handle parses each body,
 * request dispatches on the command, and every response and event goes through send, which numbers
 * it under a lock. In launch mode, the run starts through on_start once both launch and
 * configurationDone have arrived. In attach mode, a debug token may be demanded, and only runs
 * begun after the attach are debugged. Requests that read script state go through when_stopped, so
 * they run only while the debugger holds the script paused. Values are described by value_json,
 * and expandable ones are handed out as references kept in the paused state's refs.
 */
#include "debugger/dap_session.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>

#include "debugger/dap_framing.h"
#include "engine/api.h"
#include "engine/array_index.h"
#include "engine/compiler.h"
#include "runtime/device_config.h"
#include "runtime/workbench_core.h"

namespace corvane {

namespace {

// The script is presented to the editor as a single thread with this id, in threads replies and
// stopped events.
constexpr int THREAD_ID = 1;

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

// Largest script file a breakpoint list reads: far above any script the box holds.
constexpr qint64 MAX_SOURCE = 16 << 20;

// The text of a script file named by an editor: a regular file only, read
// without waiting (a FIFO, a device or /dev/zero are refused, never read).
bool read_source(const QString& path, QByteArray* text, std::string* error) {
  // O_NONBLOCK keeps open from waiting on a FIFO with no writer. The descriptor is checked with
  // fstat before anything is read, so only regular files are read.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  // The error text runs fstat again to tell an oversized regular file from every other failure.
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > MAX_SOURCE) {
    *error = fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? "too large to be a script: " + utf8(path)
                                                                      : "cannot read " + utf8(path);
    if (fd >= 0) ::close(fd);
    return false;
  }
  QFile f;
  // With AutoCloseHandle, QFile closes the descriptor when it opens; when it does not open, the
  // descriptor is closed by hand.
  bool ok = f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
  // The read is capped at MAX_SOURCE even if the file grew after fstat.
  if (ok) *text = f.read(MAX_SOURCE);
  else ::close(fd);
  if (!ok) *error = "cannot read " + utf8(path);
  return ok;
}

// The lines with code of a script file, read by compiling it aside; empty
// (with the reason) when it does not compile.
std::vector<int> code_lines_of(const QString& path, std::string* error) {
  QByteArray text;
  if (!read_source(path, &text, error)) return {};
  // A separate engine with a default host compiles the file, so breakpoint checks never touch the
  // running script's engine; the owner releases it on return.
  EngineOwner owner(create_engine(EngineHost{}));
  Engine* e = owner.get();
  std::vector<int> lines;
  // The file is compiled under its bare name; a non-zero result is a compile failure, whose reason
  // error_text gives.
  if (compile_script(e, utf8(QFileInfo(path).fileName()).c_str(), text.constData(),
                     static_cast<std::size_t>(text.size())) == 0) {
    CodeMap map;
    for (const CodeLines* part : map.all(e)) lines = part->code_lines;
  } else {
    *error = error_text(e);
  }
  return lines;
}

// The one name a file goes by, whichever way an editor spells its path.
QString file_key(const QString& path) {
  QFileInfo info(path);
  // canonicalFilePath resolves links and is empty for a file that does not exist; the cleaned
  // absolute path is used then, so "a/../b.js" and "b.js" give the same key.
  QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// Text for the editor: valid UTF-8 stays as it is, a stray byte shows as the
// log shows it (\FF), where JSON would turn it into a replacement character.
std::string shown_text(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte sets the sequence length: 0xxxxxxx gives 1, 110xxxxx 2, 1110xxxx 3, 11110xxx
    // 4. A stray continuation byte or 0xF8 and above gives 0 and is escaped.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the text is invalid.
    bool valid = n > 0 && i + n <= text.size();
    for (std::size_t k = 1; valid && k < n; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    // Overlong forms and surrogates are no text either.
    if (valid && n == 2) valid = c >= 0xC2;
    // E0 followed by a byte below A0 is an overlong form, and ED followed by A0 or above encodes a
    // surrogate.
    if (valid && n == 3) {
      const auto c1 = static_cast<unsigned char>(text[i + 1]);
      valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    // F0 followed by a byte below 90 is overlong, and F4 followed by 90 or above, or any lead byte
    // above F4, lies beyond U+10FFFF.
    if (valid && n == 4) {
      const auto c1 = static_cast<unsigned char>(text[i + 1]);
      valid = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (valid) {
      out.append(text.substr(i, n));
      i += n;
    } else {
      // Only the one bad byte is escaped, so FF becomes \FF and the scan resumes at the next byte.
      out += '\\';
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
    }
  }
  return out;
}

// Whether a member name is an element index of an array of `length`.
bool is_element_name(const std::string& name, std::size_t length) {
  std::size_t index = 0;
  auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), index);
  // The round trip refuses spellings that parse to the same number: with length 3, "2" is an
  // element, while "02" and "3" are not.
  return ec == std::errc() && end == name.data() + name.size() && index < length && std::to_string(index) == name;
}

std::string framed(const DapSession::json& msg) {
  // Invalid UTF-8 in a message is replaced rather than making dump throw.
  return dap_frame(msg.dump(-1, ' ', false, DapSession::json::error_handler_t::replace));
}

}  // namespace

// Builds a framed error response without a session: the body is parsed only so the reply can echo
// its seq and command, which are 0 and "" when unusable.
std::string dap_refusal(const std::string& body, const std::string& message) {
  DapRequest req;
  std::string unused;
  parse_dap_request(body, &req, &unused);
  DapSession::json msg = dap_response(req, {}, &message);
  // No session counter numbers this message, so its own seq is fixed at 1.
  msg["seq"] = 1;
  return framed(msg);
}

DapSession::DapSession(WorkbenchCore& core, std::function<void(const std::string&)> write)
    : core_(core), write_(std::move(write)) {
  // Each stop becomes a stopped event for the single thread, and a description, when there is one,
  // is given both as description and as text.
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
  // The hook is cleared only while it is still this session's debugger, so a hook installed by
  // anyone else stays.
  if (core_.debug_hook() == &debugger_) core_.set_debug_hook(nullptr);
}

// ---- messages ----------------------------------------------------------------------

void DapSession::handle(const std::string& body) {
  DapRequest req;
  std::string error;
  switch (parse_dap_request(body, &req, &error)) {
    // A message that is not a request gets no reply, only a console line.
    case DapParse::NOT_REQUEST: output("console", "ignored a message that is not a request\n"); return;
    case DapParse::BAD_REQUEST: fail(req, error); return;
    case DapParse::REQUEST: break;
  }
  // DapArgumentError and any other exception from the argument readers becomes an error response
  // instead of leaving handle.
  try {
    request(req);
  } catch (const std::exception& e) {
    fail(req, std::string("bad arguments: ") + e.what());
  }
}

void DapSession::respond(const DapRequest& req, json body) { send(dap_response(req, std::move(body))); }

void DapSession::fail(const DapRequest& req, const std::string& message) { send(dap_response(req, {}, &message)); }

void DapSession::event(const std::string& name, json body) {
  send({{"type", "event"}, {"event", name}, {"body", std::move(body)}});
}

// Numbers and writes the message under one lock, so messages leave in the
// order of their numbers whichever thread sends them.
void DapSession::send(json msg) {
  std::lock_guard<std::mutex> lock(write_mutex_);
  // seq_ counts every outgoing message, responses and events alike.
  msg["seq"] = seq_++;
  write_(framed(msg));
}

void DapSession::output(const std::string& category, const std::string& text) {
  event("output", {{"category", category}, {"output", text}});
}

// ---- the view --------------------------------------------------------------------------

void DapSession::panel_line(const std::string& label, int level) {
  // Panel changes reach the Debug Console as "panel LABEL LEVEL" lines; the show_* methods below
  // only pick the label.
  output("console", "panel " + label + " " + std::to_string(level) + "\n");
}
void DapSession::show_led(int k, int level) { panel_line(core_.config().led_label(k), level); }
void DapSession::show_output(int k, int level) { panel_line(DeviceConfig::output_label(k), level); }
void DapSession::show_input(int k, int level) { panel_line(DeviceConfig::input_label(k), level); }
// The box's log goes out in the stdout category, apart from the session's console notes.
void DapSession::append_log(std::string_view text) { output("stdout", std::string(text)); }

void DapSession::run_began() {
  // The window's runs: the first one started after the attach is debugged.
  if (!attach_mode || !launched_ || core_.current_run_id() == undebugged_run_) return;
  started_ = true;
  ended_ = false;
}

void DapSession::run_ended(int code) {
  // started_ skips runs that are not debugged, and ended_ makes exited and terminated go out once
  // per run.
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
  // Needs both launch and configurationDone, in either order; started_ keeps a second call from
  // starting again.
  if (!launched_ || !configured_ || started_) return;
  if (attach_mode) {
    // In attach mode the window starts its runs itself, so this only announces that the editor is
    // ready.
    emit configured();
    return;
  }
  started_ = true;
  // The pause is asked for before the hook is installed and the run starts, so the script halts at
  // its first step with reason "entry".
  if (stop_on_entry_) debugger_.request_pause("entry");
  // A launch without debugging runs as corvane-run would: nothing can stop it.
  core_.set_debug_hook(no_debug_ ? nullptr : &debugger_);
  QString error;
  // A missing on_start counts as a failure, with an empty reason. Exit code 66 goes out with
  // exited and terminated, and ended_ is set so run_ended sends nothing more.
  if (!on_start || !on_start(&error)) {
    output("stderr", "corvane-run: " + utf8(error) + "\n");
    ended_ = true;
    event("exited", {{"exitCode", 66}});
    event("terminated");
  }
}

void DapSession::when_stopped(const DapRequest& req, std::function<json(ScriptDebugger::Paused&)> work) {
  // When the debugger does not accept the work, the request fails at once. An exception from the
  // work becomes an error response for this request.
  bool queued = debugger_.run_stopped([this, req, work](ScriptDebugger::Paused& p) {
    try {
      respond(req, work(p));
    } catch (const std::exception& e) {
      fail(req, e.what());
    }
  });
  if (!queued) fail(req, "the script is running; pause it first");
}

namespace {

// A frame the editor names by its number in the last stack trace.
const CallFrameInfo& frame_at(const std::vector<CallFrameInfo>& frames, int id) {
  // Frame ids are positions in the frames of the current stop; an out-of-range id throws, and the
  // caller turns that into an error response.
  if (id < 0 || static_cast<std::size_t>(id) >= frames.size()) throw DapArgumentError("unknown frameId");
  return frames[static_cast<std::size_t>(id)];
}

}  // namespace

namespace {

// Compares all of both texts, so the time taken tells nothing of the token.
bool same_token(const std::string& a, const std::string& b) {
  // A length difference sets diff first, and the loop still walks the shorter text. ORing each XOR
  // keeps any mismatch, so diff is 0 only for equal texts.
  unsigned char diff = a.size() != b.size();
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

void DapSession::request(const DapRequest& req) {
  const std::string& command = req.command;
  const json& args = req.arguments;
  // Until admitted, only initialize and an attach carrying the matching token get through;
  // anything else is refused and ends the session through finished.
  if (attach_mode && !token.empty() && !admitted_ && command != "initialize") {
    const bool given = command == "attach" && args.contains("token") && args["token"].is_string();
    if (given && same_token(args["token"].get<std::string>(), token)) {
      admitted_ = true;
    } else {
      // Whoever cannot show the token may not evaluate code in the window's run.
      fail(req, given ? "wrong debug token: copy it from the Corvane window (log or status bar)"
                      : "this Corvane window wants its debug token: add \"token\" to the attach configuration "
                        "(the window shows it in its log and status bar)");
      emit finished();
      return;
    }
  }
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
    // initialized follows the response and lets the editor send its breakpoints and then
    // configurationDone.
    event("initialized");
  } else if (command == "launch" || command == "attach") {
    // launch is taken only outside attach mode, and attach only in it.
    if ((command == "attach") != attach_mode) {
      fail(req, attach_mode ? "this window takes `attach`, not `launch`" : "corvane-run --dap takes `launch`");
      return;
    }
    const bool stop_on_entry = bool_arg(args, "stopOnEntry", false);
    no_debug_ = bool_arg(args, "noDebug", false);
    QString error;
    // stopOnEntry and noDebug are read first, so an argument of the wrong type throws and fails
    // the request before anything is launched.
    if (!attach_mode && (!on_launch || !on_launch(args, &error))) {
      fail(req, utf8(error));
      return;
    }
    // noDebug cancels stopOnEntry, since no hook will be installed to stop at.
    stop_on_entry_ = stop_on_entry && !no_debug_;
    if (attach_mode) {
      core_.set_debug_hook(&debugger_);
      if (stop_on_entry_) debugger_.request_pause("entry");
      if (core_.running()) {
        // The run already going is remembered, so run_began never counts it as debugged.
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
    // Filtering is on when any filter is "error"; other filters are ignored.
    for (const auto& f : array_arg(args, "filters")) on = on || f == "error";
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
      for (const CallFrameInfo& f : p.frames()) {
        // Frames that no known code part holds are skipped but still use up an id: if frame 0 has
        // no part and frame 1 has one, the editor sees only id 1.
        const CodeLines* part = p.code.find(p.engine, f.offset);
        // Frame numbers stay the positions call_frames gives, so scopes and
        // evaluate find the frame the editor means.
        const int frame_id = id++;
        if (!part) continue;
        const CodeLines::Function* fn = part->function_at(f.offset);
        frames.push_back({{"id", frame_id},
                          {"name", fn ? fn->name : part->file},
                          {"line", part->line_at(f.offset)},
                          {"column", 1},
                          {"source",
                           {{"name", part->file},
                            {"path", utf8(QDir(source_dir_).absoluteFilePath(QString::fromStdString(part->file)))}}}});
      }
      // totalFrames counts the frames shown, not the skipped ones.
      return json{{"stackFrames", frames}, {"totalFrames", frames.size()}};
    });
  } else if (command == "scopes") {
    // A missing frameId means frame 0, the top of the stack.
    const int frame = int_arg(args, "frameId", 0, 0, INT_MAX);
    when_stopped(req, [frame](ScriptDebugger::Paused& p) {
      // Checked first, so an unknown frame fails before any reference is handed out.
      frame_at(p.frames(), frame);
      return json{{"scopes", json::array({{{"name", "Local"},
                                           {"presentationHint", "locals"},
                                           {"variablesReference", p.refs.add(VariableRefs::LOCALS, frame)},
                                           {"expensive", false}},
                                          {{"name", "Global"},
                                           {"variablesReference", p.refs.add(VariableRefs::GLOBALS, frame)},
                                           {"expensive", true}}})}};
    });
  } else if (command == "variables") {
    const int ref = int_arg(args, "variablesReference", std::nullopt, 0, INT_MAX);
    const std::string filter = text_arg(args, "filter", "");
    // start and count matter only for the "indexed" filter, and a count of 0 means up to the end.
    const int start = int_arg(args, "start", 0, 0, INT_MAX);
    const int count = int_arg(args, "count", 0, 0, INT_MAX);
    when_stopped(req, [this, ref, filter, start, count](ScriptDebugger::Paused& p) {
      return variables(p, ref, filter, start, count);
    });
  } else if (command == "setVariable") {
    const int ref_id = int_arg(args, "variablesReference", std::nullopt, 0, INT_MAX);
    const std::string name = text_arg(args, "name", std::nullopt);
    const std::string value = text_arg(args, "value", std::nullopt);
    when_stopped(req, [this, ref_id, name, value](ScriptDebugger::Paused& p) {
      const VariableRefs::Ref* ref = p.refs.find(ref_id);
      if (!ref) throw DapArgumentError("unknown variablesReference");
      auto frames = p.frames();
      const CallFrameInfo& frame = frame_at(frames, ref->frame);
      std::string error;
      Value v = VALUE_UNDEFINED;
      // The new value is evaluated as an expression in the reference's frame; its error text
      // becomes the error response.
      if (!evaluate_in_frame(p.engine, frame, value, &v, &error)) throw std::runtime_error(error);
      // The target follows the reference kind: LOCALS assigns in the frame, GLOBALS on the global
      // object, and any other kind on the value the reference holds.
      bool ok = ref->kind == VariableRefs::LOCALS    ? assign_in_frame(p.engine, frame, name, v)
                : ref->kind == VariableRefs::GLOBALS ? assign_member(p.engine, global_object(p.engine), name, v)
                                                     : assign_member(p.engine, ref->value, name, v);
      if (!ok) throw std::runtime_error("cannot set " + name);
      return value_json(p, v, ref->frame, "value");
    });
  } else if (command == "evaluate") {
    const int frame = int_arg(args, "frameId", 0, 0, INT_MAX);
    const std::string expression = text_arg(args, "expression", std::nullopt);
    when_stopped(req, [this, frame, expression](ScriptDebugger::Paused& p) {
      auto frames = p.frames();
      Value v = VALUE_UNDEFINED;
      std::string error;
      if (!evaluate_in_frame(p.engine, frame_at(frames, frame), expression, &v, &error))
        throw std::runtime_error(error);
      return value_json(p, v, frame, "result");
    });
  } else if (command == "continue" || command == "next" || command == "stepIn" || command == "stepOut") {
    // continue runs freely, next steps over, stepIn steps in, and stepOut steps out.
    ScriptDebugger::Step step = command == "continue" ? ScriptDebugger::RUN
                                : command == "next"   ? ScriptDebugger::STEP_OVER
                                : command == "stepIn" ? ScriptDebugger::STEP_IN
                                                      : ScriptDebugger::STEP_OUT;
    // The response is sent before resuming, so any stopped event from the resumed script is
    // numbered after it.
    respond(req, command == "continue" ? json{{"allThreadsContinued", true}} : json::object());
    debugger_.resume(step);
    // An empty reason tells listeners the script is no longer held.
    emit held(QString());
  } else if (command == "pause") {
    // Without debugging no hook is installed, so no pause is asked for, though the request is
    // still answered.
    if (!no_debug_) debugger_.request_pause();
    respond(req);
  } else if (command == "terminate") {
    respond(req);
    if (core_.running()) core_.stop();
  } else if (command == "disconnect") {
    // terminateDebuggee defaults to true for a launch and to false for an attach.
    const bool terminate = bool_arg(args, "terminateDebuggee", !attach_mode);
    // An attached editor leaves the window's run going unless it asks otherwise.
    if (attach_mode) detach();
    if (core_.running() && terminate) core_.stop();
    respond(req);
    emit finished();
  } else {
    fail(req, "unsupported request " + command);
  }
}

void DapSession::connection_closed() {
  // A lost connection only detaches in attach mode, and stops the run in launch mode.
  if (attach_mode) detach();
  else if (core_.running()) core_.stop();
  emit finished();
}

void DapSession::detach() {
  if (core_.debug_hook() == &debugger_) core_.set_debug_hook(nullptr);
  debugger_.detach();
  emit held(QString());
  // Clearing these lets a new attach debug the window's next run.
  launched_ = false;
  started_ = false;
}

void DapSession::set_source_dir(const QString& dir) {
  source_dir_ = dir;
  // The debugger gets the same key form that set_breakpoints uses, so their paths compare equal.
  debugger_.set_source_dir(dir.isEmpty() ? std::string() : utf8(file_key(dir)));
}

DapSession::json DapSession::set_breakpoints(const json& args) {
  const QString path = QString::fromStdString(text_arg(object_arg(args, "source"), "path", std::nullopt));
  const json wanted_list = array_arg(args, "breakpoints");
  std::string error;
  // When the file does not compile, lines is empty, so every breakpoint comes back unverified with
  // the compile error.
  std::vector<int> lines = code_lines_of(path, &error);
  std::vector<Breakpoint> list;
  json out = json::array();
  for (const auto& b : wanted_list) {
    if (!b.is_object()) throw DapArgumentError("each of \"breakpoints\" is an object");
    Breakpoint bp;
    int wanted = int_arg(b, "line", std::nullopt, 1, INT_MAX);
    // A line without code moves to the next line that has some.
    auto it = std::lower_bound(lines.begin(), lines.end(), wanted);
    bp.line = it != lines.end() ? *it : wanted;
    bp.condition = text_arg(b, "condition", "");
    bp.hit_condition = text_arg(b, "hitCondition", "");
    bp.log_message = text_arg(b, "logMessage", "");
    json shown = {{"verified", it != lines.end()}, {"line", bp.line}};
    if (it == lines.end()) shown["message"] = error.empty() ? "no code at or after this line" : error;
    out.push_back(shown);
    list.push_back(std::move(bp));
  }
  // The file's whole list is replaced, so an empty "breakpoints" clears them all.
  debugger_.set_breakpoints(utf8(file_key(path)), std::move(list));
  return {{"breakpoints", out}};
}

DapSession::json DapSession::value_json(ScriptDebugger::Paused& p, Value v, int frame, const char* value_key) {
  // variablesReference 0 tells the editor there is nothing to expand.
  json out = {{value_key, shown_text(display_value(p.engine, v))}, {"type", display_type(v)}, {"variablesReference", 0}};
  std::size_t indexed = 0;
  if (is_array(v)) indexed = static_cast<std::size_t>(array_length(p.engine, v));
  else if (is_bytes(v)) get_bytes(p.engine, &v, &indexed);
  // A reference is made only when there is something to expand, so plain values add nothing to
  // refs.
  if (has_members(v) || indexed > 0) out["variablesReference"] = p.refs.add(VariableRefs::MEMBERS, frame, v);
  // Editors page through elements when they know how many there are.
  if (indexed > 0) out["indexedVariables"] = indexed;
  return out;
}

DapSession::json DapSession::variables(ScriptDebugger::Paused& p, int ref_id, const std::string& filter, int start,
                                       int count) {
  const VariableRefs::Ref* ref = p.refs.find(ref_id);
  if (!ref) throw DapArgumentError("unknown variablesReference");
  const int frame = ref->frame;
  json out = json::array();
  auto add = [&](const std::string& name, Value v) {
    json item = value_json(p, v, frame, "value");
    item["name"] = shown_text(name);
    out.push_back(std::move(item));
  };
  if (ref->kind == VariableRefs::LOCALS) {
    for (const auto& [name, v] : frame_locals(p.engine, frame_at(p.frames(), frame))) add(name, v);
  } else if (ref->kind == VariableRefs::GLOBALS || ref->kind == VariableRefs::BUILT_INS) {
    // The script's own globals first; what the box provides sits in a group of its own.
    const bool built_ins = ref->kind == VariableRefs::BUILT_INS;
    // count gives 0 or 1, so each global falls into exactly one group: the script's own or the
    // built-ins.
    for (const auto& [name, v] : object_members(p.engine, global_object(p.engine)))
      if (p.built_ins.count(name) == built_ins) add(name, v);
    // The Built-ins group is added only to the Global view, and only when the box provides any
    // names.
    if (!built_ins && !p.built_ins.empty())
      out.push_back({{"name", "Built-ins"},
                     {"value", std::to_string(p.built_ins.size()) + " names of the box"},
                     {"presentationHint", {{"kind", "virtual"}}},
                     {"variablesReference", p.refs.add(VariableRefs::BUILT_INS, frame)}});
  } else {
    Value v = ref->value;
    std::size_t length = 0;
    // Byte values are listed as "0xNN" numbers rather than as engine values.
    const std::uint8_t* bytes = is_bytes(v) ? get_bytes(p.engine, &v, &length) : nullptr;
    if (is_array(v)) length = static_cast<std::size_t>(array_length(p.engine, v));
    // With filter "indexed", start 10 and count 5 on 12 elements, first is 10 and end is min(12,
    // 15) = 12, so elements 10 and 11 are listed.
    const std::size_t first = filter == "indexed" ? static_cast<std::size_t>(start) : 0;
    // "named" lists no elements, only members; without a filter every element is listed.
    const std::size_t end = filter == "named"            ? 0
                            : filter == "indexed" && count > 0 ? std::min(length, first + static_cast<std::size_t>(count))
                                                                 : length;
    // A start at or past the length leaves first at or above end, so no element is listed.
    for (std::size_t i = first; i < end; ++i) {
      const std::string name = std::to_string(i);
      if (bytes) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", bytes[i]);
        out.push_back({{"name", name}, {"value", hex}, {"type", "number"}, {"variablesReference", 0}});
      } else {
        add(name, get_property(p.engine, v, name));
      }
    }
    // Members that are no element (every member of an object).
    if (filter != "indexed")
      for (const auto& [name, member] : object_members(p.engine, v))
        if (!is_array(v) || !is_element_name(name, length)) add(name, member);
  }
  // The reply's order is elements first, then the other members.
  return {{"variables", out}};
}

}  // namespace corvane

// A live debug adapter session: a DapSession over a workbench core that runs
// a small script on its own thread, driven by request sequences an editor
// could send and many it never would — out of order, ids never handed out,
// numbers of the wrong type or size, arbitrary expressions, conditions and
// log messages, and raw bodies. Each input is one session in launch or
// attach mode, then the run is stopped and must end.
// Oracle: every request (a body with a usable seq and a command) gets
// exactly one response naming its seq, within a bound; every message the
// session writes is one framed JSON object; the run ends after Stop. Crashes
// and undefined behaviour are the sanitizers'.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "debugger/dap_framing.h"
#include "debugger/dap_request.h"
#include "debugger/dap_session.h"
#include "runtime/workbench_core.h"

using namespace corvane;
using json = nlohmann::json;

namespace {

// How long a request may wait for its answer, and a stopped run for its end:
// far beyond what either takes, so only a lost answer or a hang gets there.
constexpr int ANSWER_MS = 4000;
constexpr int END_MS = 4000;
// After a request that lets the script run, how long to wait for it to stop
// again (a breakpoint, a step's end), so the requests after it meet a
// stopped script as they would in an editor's session.
constexpr int SETTLE_MS = 100;
constexpr int MAX_REQUESTS = 40;
const char* const TOKEN = "fuzz-token";

// Lines 1..20: functions, a loop, values of each kind to inspect, an error
// caught by nobody and a wait that lasts beyond any input.
const char* const SCRIPT =
    "var count = 0;\n"
    "var list = [1, 'two', {three: 3}, [4, 5], null];\n"
    "var b = Bytes.create(3);\n"
    "var text = 'caf\\u00e9';\n"
    "function add(x, y) {\n"
    "  var sum = x + y;\n"
    "  return sum;\n"
    "}\n"
    "function loop(n) {\n"
    "  for (var i = 0; i < n; i++) count = add(count, i);\n"
    "  return count;\n"
    "}\n"
    "loop(4);\n"
    "var o = {list: list, b: b, nested: {deep: {deeper: [count]}}};\n"
    "print('count', count, text);\n"
    "Timer.start(1, 600000);\n"
    "while (true) {\n"
    "  var ev = Event.get();\n"
    "  loop(2);\n"
    "}\n";

void finding(const std::string& what) {
  std::fprintf(stderr, "dap_session_fuzzer: %s\n", what.c_str());
  std::abort();
}

struct Fixture {
  int argc = 1;
  char name[32] = "dap_session_fuzzer";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QCoreApplication> app;
  std::unique_ptr<WorkbenchCore> core;
  QString dir;
  QString script;
};

// Never destroyed: Qt's own globals may be gone by the time exit handlers run.
Fixture& fixture() {
  static Fixture* f = new Fixture;
  return *f;
}

// Reads the input front to back; past its end every read gives zeros.
class Input {
 public:
  Input(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  bool empty() const { return n_ == 0; }
  std::uint8_t byte() {
    if (n_ == 0) return 0;
    --n_;
    return *p_++;
  }
  std::string text() {
    const std::size_t len = std::min<std::size_t>(byte() % 48, n_);
    std::string s(reinterpret_cast<const char*>(p_), len);
    p_ += len;
    n_ -= len;
    return s;
  }
  // Mostly small numbers, sometimes one that does not fit or is not a number.
  json number() {
    const std::uint8_t b = byte();
    switch (b % 16) {
      case 10: return -1;
      case 11: return INT_MAX;
      case 12: return 1e300;
      case 13: return std::int64_t{1} << 40;
      case 14: return b & 0x80 ? json("1") : json(nullptr);
      case 15: return 2.5;
      default: return b % 10;
    }
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
};

// What the session wrote: each framed message read back, and the answers
// counted per request seq. Written from the main and the script thread.
struct Outbox {
  std::mutex mutex;
  DapFrameReader frames;
  std::map<std::int64_t, int> answers;
  int stops = 0;

  void write(const std::string& frame) {
    std::lock_guard<std::mutex> lock(mutex);
    frames.feed(frame.data(), frame.size());
    std::string body;
    DapFrameReader::Result r;
    while ((r = frames.next(&body)) == DapFrameReader::MESSAGE) {
      const json msg = json::parse(body, nullptr, false);
      if (!msg.is_object() || !msg.contains("type")) finding("a message that is not a JSON object: " + body);
      if (msg["type"] == "response") {
        if (!msg.contains("request_seq") || !msg["request_seq"].is_number_integer())
          finding("a response without its request's seq: " + body);
        ++answers[msg["request_seq"].get<std::int64_t>()];
      } else if (msg["type"] == "event" && msg.value("event", "") == "stopped") {
        ++stops;
      }
    }
    if (r == DapFrameReader::BAD_HEADER) finding("a frame that does not read back");
  }
  int answered(std::int64_t seq) {
    std::lock_guard<std::mutex> lock(mutex);
    return answers[seq];
  }
  int stopped() {
    std::lock_guard<std::mutex> lock(mutex);
    return stops;
  }
};

bool pump_until(const std::function<bool()>& done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// One request from the input: a template with fuzzed fields, or raw bytes.
std::string next_request(Input& in, std::int64_t seq, const Fixture& f) {
  const std::uint8_t kind = in.byte();
  json args = json::object();
  std::string command;
  switch (kind % 22) {
    case 0: command = "initialize"; break;
    case 1:
      command = "launch";
      args["program"] = f.script.toStdString();
      args["stopOnEntry"] = (kind & 0x40) != 0;
      if (kind & 0x80) args["noDebug"] = true;
      break;
    case 2:
      command = "attach";
      args["token"] = kind & 0x80 ? in.text() : std::string(TOKEN);
      args["stopOnEntry"] = (kind & 0x40) != 0;
      break;
    case 3: {
      command = "setBreakpoints";
      args["source"] = {{"path", kind & 0x80 ? in.text() : f.script.toStdString()}};
      json list = json::array();
      for (int k = in.byte() % 4; k > 0; --k) {
        json bp = {{"line", in.byte() % 24}};
        const std::uint8_t extra = in.byte();
        if (extra & 1) bp["condition"] = in.text();
        if (extra & 2) bp["logMessage"] = in.text();
        if (extra & 4) bp["hitCondition"] = in.text();
        if (extra & 8) bp["line"] = in.number();
        list.push_back(bp);
      }
      args["breakpoints"] = list;
      break;
    }
    case 4: command = "setExceptionBreakpoints"; args["filters"] = kind & 0x80 ? json::array() : json::array({"error"}); break;
    case 5: command = "configurationDone"; break;
    case 6: command = "threads"; break;
    case 7:
      command = "stackTrace";
      args = {{"threadId", 1}, {"startFrame", in.number()}, {"levels", in.number()}};
      break;
    case 8: command = "scopes"; args["frameId"] = in.number(); break;
    case 9:
      command = "variables";
      args["variablesReference"] = in.number();
      if (kind & 0x40) args["filter"] = kind & 0x80 ? "indexed" : "named";
      if (kind & 0x20) args["start"] = in.number();
      if (kind & 0x20) args["count"] = in.number();
      break;
    case 10:
      command = "evaluate";
      args = {{"expression", in.text()}, {"frameId", in.number()}, {"context", kind & 0x80 ? "repl" : "watch"}};
      break;
    case 11:
      command = "setVariable";
      args = {{"variablesReference", in.number()}, {"name", in.text()}, {"value", in.text()}};
      break;
    case 12: command = "continue"; args["threadId"] = 1; break;
    case 13: command = "next"; args["threadId"] = 1; break;
    case 14: command = "stepIn"; args["threadId"] = 1; break;
    case 15: command = "stepOut"; args["threadId"] = 1; break;
    case 16: command = "pause"; args["threadId"] = 1; break;
    case 17: command = "disconnect"; args["terminateDebuggee"] = (kind & 0x80) != 0; break;
    case 18: command = "terminate"; break;
    case 19: command = in.text(); break;  // a command nobody knows
    case 20: {
      // A template with one member replaced by a value of any type.
      command = kind & 0x80 ? "variables" : "evaluate";
      args[in.text()] = in.number();
      json req = {{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", args}};
      if (kind & 0x40) req["arguments"] = in.number();
      return req.dump(-1, ' ', false, json::error_handler_t::replace);
    }
    default: return in.text();  // raw bytes as a body
  }
  const json req = {{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", args}};
  return req.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fixture& f = fixture();
  f.app = std::make_unique<QCoreApplication>(f.argc, f.argv);
  f.core = std::make_unique<WorkbenchCore>();
  f.core->set_log_flush_interval(0);
  f.dir = QDir::tempPath() + QStringLiteral("/dap_session_fuzzer-%1").arg(QCoreApplication::applicationPid());
  QDir().mkpath(f.dir);
  f.script = f.dir + QStringLiteral("/target.js");
  QFile file(f.script);
  if (!file.open(QIODevice::WriteOnly) || file.write(SCRIPT) < 0) finding("cannot write " + f.script.toStdString());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = fixture();
  WorkbenchCore& core = *f.core;
  Input in(data, size);
  const bool attach = (in.byte() & 1) != 0;

  auto outbox = std::make_shared<Outbox>();
  auto session = std::make_unique<DapSession>(core, [outbox](const std::string& frame) { outbox->write(frame); });
  session->attach_mode = attach;
  if (attach) session->token = TOKEN;
  session->set_source_dir(f.dir);
  core.set_view(session.get());
  bool finished = false;
  QObject::connect(session.get(), &DapSession::finished, [&finished] { finished = true; });
  // Launch mode starts the run itself; attach mode is the window's, which
  // starts one when the editor is ready.
  session->on_launch = [](const json&, QString*) { return true; };
  session->on_start = [&](QString* error) {
    if (core.run(f.script) == WorkbenchCore::STARTED) return true;
    *error = QStringLiteral("cannot start");
    return false;
  };
  QObject::connect(session.get(), &DapSession::configured, [&] {
    if (!core.running()) core.run(f.script);
  });

  for (int n = 1; n <= MAX_REQUESTS && !in.empty() && !finished; ++n) {
    const std::string body = next_request(in, n, f);
    DapRequest req;
    std::string error;
    const bool answerable = parse_dap_request(body, &req, &error) != DapParse::NOT_REQUEST;
    const int before = answerable ? outbox->answered(req.seq) : 0;
    const int stops = outbox->stopped();
    session->handle(body);
    if (!answerable) continue;
    if (!pump_until([&] { return outbox->answered(req.seq) > before; }, ANSWER_MS))
      finding("no answer to " + body);
    if (outbox->answered(req.seq) != before + 1) finding("more than one answer to " + body);
    static const std::set<std::string> lets_run{"configurationDone", "continue", "next", "stepIn", "stepOut", "pause"};
    if (lets_run.count(req.command)) pump_until([&] { return outbox->stopped() > stops; }, SETTLE_MS);
  }

  session->connection_closed();
  if (core.running()) core.stop();
  if (!pump_until([&] { return !core.running() && core.orphan_count() == 0; }, END_MS))
    finding("the run did not end after Stop");
  core.set_view(nullptr);
  session.reset();
  return 0;
}

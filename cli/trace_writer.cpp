/*
 * Turns each observer and view callback into one JSON line of the trace file. Each callback builds
 * its fields as ordered JSON, dumps them to text and hands them to write. write stamps the line
 * with box time when use_virtual_clock was called, and otherwise with wall time since open. With a
 * virtual clock, lines made on other threads are posted to the main host, so one thread writes
 * them all in the order they were posted. write_line appends and flushes under the mutex and
 * remembers the first failure, which close reports.
 */
#include "cli/trace_writer.h"

#include <QThread>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include "cli/expectations.h"
#include "runtime/device_event.h"

namespace corvane {
namespace {

using Json = nlohmann::ordered_json;

// Text of the box that is not UTF-8 is written with replacement characters
// rather than making dump() throw.
std::string dumped(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

// Bytes go into JSON as hex.
std::string hex_of(const void* data, std::size_t n) {
  return hex_text(std::string_view(static_cast<const char*>(data), n));
}

// The fields Event.get gives the script, as JSON; bytes as hex.
struct JsonFields {
  Json j;
  void number(const char* name, double d) {
    // A value with no fractional part is stored as an integer so it prints without a decimal
    // point: 4.0 is written as 4, while 2.5 stays a double.
    if (d == static_cast<double>(static_cast<long long>(d))) j[name] = static_cast<long long>(d);
    else j[name] = d;
  }
  void flag(const char* name, bool b) { j[name] = b; }
  void bytes(const char* name, const std::uint8_t* p, std::size_t n) { j[name] = hex_of(p, n); }
  void text(const char* name, const char* p, std::size_t n) { j[name] = std::string(p, n); }
};

const char* net_what(RunObserver::NetWhat w) {
  switch (w) {
    case RunObserver::NET_CONNECT: return "connect";
    case RunObserver::NET_SEND: return "send";
    case RunObserver::NET_RECV_DATA: return "recv";
    case RunObserver::NET_CLOSE: return "close";
  }
  return "?";
}

}  // namespace

TraceWriter::~TraceWriter() {
  if (file_) std::fclose(file_);
}

bool TraceWriter::open(const QString& path) {
  path_ = path;
  file_ = std::fopen(path.toLocal8Bit().constData(), "w");
  start_ = std::chrono::steady_clock::now();
  return file_ != nullptr;
}

void TraceWriter::use_virtual_clock(const VirtualClock* clock) {
  clock_ = clock;
  // The host is created on the calling thread, and write compares the current thread with the
  // host's, so this must be called on the thread that is meant to write the file.
  main_host_ = std::make_unique<CallHost>();
}

void TraceWriter::write(const char* kind, const std::string& fields) {
  if (clock_) {
    // The stamp is taken when the line is made, not when a posted call runs, so a line written
    // later by the main thread keeps its own time.
    const std::int64_t ms = clock_->now_us() / 1000;
    if (QThread::currentThread() == main_host_->thread()) write_line(ms, kind, fields);
    else post_call(main_host_.get(), [this, ms, k = std::string(kind), fields] { write_line(ms, k.c_str(), fields); });
    return;
  }
  // Without a virtual clock, "t" is measured from start_, which open resets.
  write_line(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count(),
             kind, fields);
}

void TraceWriter::write_line(std::int64_t ms, const char* kind, const std::string& fields) {
  std::lock_guard lock(mutex_);
  // After the first failure, later lines are dropped. The stamp is seconds and three-digit
  // milliseconds: ms 12345 gives 12.345, and ms 7 gives 0.007 because 1007 loses its leading 1.
  if (!file_ || write_errno_) return;
  // Three decimals written by hand: printf's %f would follow the user's locale.
  std::string line = "{\"t\":" + std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1) +
                     ",\"kind\":\"" + kind + "\"";
  // `fields` is a JSON object's text, so cutting its braces splices its members in after "kind".
  // An empty object "{}" has size 2 and adds nothing.
  if (fields.size() > 2) line += "," + fields.substr(1, fields.size() - 2);
  line += "}\n";
  // Each line is flushed at once, so a short write shows up here rather than at close. A failure
  // that leaves errno at 0 is recorded as EIO, so write_errno_ stays non-zero.
  if (std::fwrite(line.data(), 1, line.size(), file_) != line.size() || std::fflush(file_) != 0)
    write_errno_ = errno ? errno : EIO;
}

bool TraceWriter::close(QString* error) {
  std::lock_guard lock(mutex_);
  if (!file_) return true;
  // A failure of fclose is kept only when no write failed earlier, so close reports the first
  // error.
  if (std::fclose(file_) != 0 && !write_errno_) write_errno_ = errno ? errno : EIO;
  file_ = nullptr;
  if (!write_errno_) return true;
  *error = QStringLiteral("cannot write %1: %2").arg(path_, QString::fromLocal8Bit(std::strerror(write_errno_)));
  return false;
}

void TraceWriter::event_delivered(const DeviceEvent& record) {
  JsonFields fields;
  for_each_event_field(record, fields);
  write("event", dumped(fields.j));
}

void TraceWriter::uart_out(int port, const char* data, std::size_t n) {
  write("uart-out", dumped(Json{{"port", port}, {"hex", hex_of(data, n)}}));
}

void TraceWriter::uart_in(int port, const char* data, std::size_t n) {
  write("uart-in", dumped(Json{{"port", port}, {"hex", hex_of(data, n)}}));
}

void TraceWriter::net(int socket, NetWhat what, const char* data, std::size_t n) {
  Json j{{"socket", socket}, {"what", net_what(what)}};
  // A connect carries its destination as text. Every other kind carries its payload as hex, and
  // the "bytes" member is left out when there is none.
  if (what == NET_CONNECT) j["to"] = std::string(data, n);
  else if (n > 0) j["bytes"] = hex_of(data, n);
  write("net", dumped(j));
}

void TraceWriter::world(const std::string& who, const std::string& what) {
  write("world", dumped(Json{{"name", who}, {"what", what}}));
}

void TraceWriter::log_appended(std::string_view text) {
  // The log text is already escaped to plain ASCII.
  write("log", dumped(Json{{"text", std::string(text)}}));
}

void TraceWriter::panel_changed(const std::string& label, int level) {
  write("panel", dumped(Json{{"label", label}, {"level", level}}));
}

}  // namespace corvane

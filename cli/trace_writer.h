// --trace FILE: what the box saw and did, as JSON lines. Each line has "t"
// (seconds since the run started, three decimals) and "kind": event (a
// record handed to Event.get, with the fields the script sees), panel,
// uart-out / uart-in, net, log, world (a device or peer of the world: its
// name and what it saw or did). In a virtual run "t" is box time, and the
// lines of every thread are written by the main thread in the order they
// were made, so the file is the same byte for byte run after run.
#pragma once

#include <QString>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "cli/headless_view.h"
#include "runtime/run_observer.h"
#include "runtime/thread_handoff.h"
#include "runtime/virtual_clock.h"

namespace corvane {

class TraceWriter : public RunObserver, public ViewListener {
 public:
  TraceWriter() = default;
  ~TraceWriter() override;
  TraceWriter(const TraceWriter&) = delete;
  TraceWriter& operator=(const TraceWriter&) = delete;

  // Creates (truncates) the file; false when it cannot.
  bool open(const QString& path);
  // Closes the file; false with "cannot write PATH: why" when any line was
  // not written whole (a full disk), so the run cannot pass with a cut trace.
  bool close(QString* error);
  // Stamps lines with the virtual clock's box time and writes them all from
  // the calling (main) thread.
  void use_virtual_clock(const VirtualClock* clock);

  void event_delivered(const DeviceEvent& record) override;
  void uart_out(int port, const char* data, std::size_t n) override;
  void uart_in(int port, const char* data, std::size_t n) override;
  void net(int socket, NetWhat what, const char* data, std::size_t n) override;
  void world(const std::string& who, const std::string& what) override;
  void log_appended(std::string_view text) override;
  void panel_changed(const std::string& label, int level) override;

 private:
  // `fields` is a JSON object's text; it is written after "t" and "kind".
  void write(const char* kind, const std::string& fields);
  void write_line(std::int64_t ms, const char* kind, const std::string& fields);

  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  QString path_;
  int write_errno_ = 0;  // the first write failure; later lines are not tried
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  const VirtualClock* clock_ = nullptr;
  std::unique_ptr<CallHost> main_host_;  // with a virtual clock: where lines are written
};

}  // namespace corvane

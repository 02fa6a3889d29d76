// --trace FILE: what the box saw and did, as JSON lines. Each line has "t"
// (seconds since the run started, three decimals) and "kind": event (a
// record handed to Event.get, with the fields the script sees), panel,
// uart-out / uart-in, net, log.
#pragma once

#include <QString>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include "cli/headless_view.h"
#include "runtime/run_observer.h"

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

  void event_delivered(const DeviceEvent& record) override;
  void uart_out(int port, const char* data, std::size_t n) override;
  void uart_in(int port, const char* data, std::size_t n) override;
  void net(int socket, NetWhat what, const char* data, std::size_t n) override;
  void log_appended(std::string_view text) override;
  void panel_changed(const std::string& label, int level) override;

 private:
  // `fields` is a JSON object's text; it is written after "t" and "kind".
  void write(const char* kind, const std::string& fields);

  std::mutex mutex_;
  std::FILE* file_ = nullptr;
  QString path_;
  int write_errno_ = 0;  // the first write failure; later lines are not tried
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace corvane

// CScriptThread: one run of one script on its own thread.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/device_event.h"
#include "runtime/log_batch.h"
#include "runtime/virtual_clock.h"
#include "runtime/waited_call.h"

namespace corvane {

class DebugHook;
class WorkbenchCore;
class EventSink;
class WorldLink;

// Where a run's records go. Producers may hold it past the run: once the run
// has closed it, posted records are freed at once, so nothing posted for one
// run can reach another.
struct EventPort {
  std::mutex mutex;
  QObject* receiver = nullptr;  // lives in the script thread while open

  // Posts the record, or frees it when the port is closed.
  void post(std::unique_ptr<DeviceEvent> record);
};

class CScriptThread : public QThread {
  Q_OBJECT

 public:
  CScriptThread(WorkbenchCore* core, QByteArray text, std::string file_name, std::uint64_t run_id);
  ~CScriptThread() override;

  const std::shared_ptr<EventPort>& port() const { return port_; }
  WorkbenchCore* core() const { return core_; }
  std::uint64_t run_id() const { return run_id_; }
  // Stop request: the interpreter's cancel flag (the EVENT_CANCEL record is
  // posted separately through the port); a wait on the main thread ends too.
  void request_cancel() {
    cancel_requested_ = true;
    release_main_wait();
  }
  // Ends the run's waits on the main thread, this one and every later one,
  // without the flag (a virtual run's Stop, see WorkbenchCore::stop). Any thread.
  void release_main_wait() { main_call_.release(); }
  bool cancel_requested() const { return cancel_requested_.load(); }
  // Main-thread work this run waits for (panel updates). Script thread only.
  WaitedCall& main_call() { return main_call_; }
  // run_script's result, valid once the thread has ended.
  int result() const { return result_; }

 protected:
  void run() override;

 private:
  friend std::unique_ptr<DeviceEvent> wait_device_event();
  friend void discard_device_events();
  void wait_real(int ms);
  void wait_virtual(VirtualClock& clock);
  void settle(VirtualClock& clock);
  void schedule_catch_up(VirtualClock& clock);
  int pace_wait_ms(std::int64_t next_us);
  void run_due(VirtualClock::Due& due);

  WorkbenchCore* core_;
  // Taken when the run is created on the main thread: attaching a debugger
  // later never races with a thread that is starting.
  DebugHook* debug_hook_;
  std::shared_ptr<WorldLink> world_;
  QByteArray text_;
  std::string file_name_;
  std::uint64_t run_id_;
  std::shared_ptr<EventPort> port_ = std::make_shared<EventPort>();
  std::atomic<bool> cancel_requested_{false};
  WaitedCall main_call_;
  std::atomic<int> result_{0};
  EventSink* sink_ = nullptr;  // lives in the script thread; deleted when run() ends
  // Virtual runs: the posts already settled with the main thread, and the
  // reckoning of the chosen speed (host time since box time pace_box_us_).
  std::uint64_t settled_posts_ = ~std::uint64_t{0};
  double pace_speed_ = 0;
  std::int64_t pace_box_us_ = 0;
  QElapsedTimer pace_wall_;
};

// WM_SCRIPT_BEGIN / WM_SCRIPT_END as the script thread posts them to the
// core. They name the run, not the thread object: a late end can never be
// taken for another run's.
class ScriptBeginMessage : public QEvent {
 public:
  explicit ScriptBeginMessage(std::uint64_t id) : QEvent(WM_SCRIPT_BEGIN), run_id(id) {}
  std::uint64_t run_id;
};

class ScriptEndMessage : public QEvent {
 public:
  ScriptEndMessage(std::uint64_t id, int c) : QEvent(WM_SCRIPT_END), run_id(id), code(c) {}
  std::uint64_t run_id;
  int code;
};

// WM_SCRIPT_LOG: the batch of log text for the core (see log_batch.h);
// the producing thread may add to it until the core takes it.
class ScriptLogMessage : public QEvent {
 public:
  explicit ScriptLogMessage(std::shared_ptr<LogBatch> b) : QEvent(WM_SCRIPT_LOG), batch(std::move(b)) {}
  // Dropped unread (the core went): the producer must not add to it any more.
  ~ScriptLogMessage() override { batch->close(); }
  std::shared_ptr<LogBatch> batch;
};

// The script thread running on the calling thread, or nullptr.
CScriptThread* current_script_thread();

}  // namespace corvane

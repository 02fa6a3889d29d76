// The workbench core: everything that outlives a run — device configuration,
// state tables, box clock, register area, script timers, the current script
// thread and the serial-port choices. Lives on the main thread; the main
// window and corvane-run are two views of it.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/box_clock.h"
#include "runtime/device_config.h"
#include "runtime/run_stream.h"
#include "runtime/virtual_clock.h"

class QTimer;

namespace corvane {

class DebugHook;
class LogBatch;
class WorldLink;

class WorkbenchView;
class CScriptThread;
struct EventPort;

class WorkbenchCore : public QObject {
  Q_OBJECT

 public:
  // Main-window timer ids of the box; script timers are 0..65535.
  static constexpr int LOG_FLUSH_TIMER = 65536;
  static constexpr int NET_READY_TIMER = 65537;
  static constexpr int REG_SIZE = 64;

  enum StartResult { STARTED, OPEN_FAILED, NO_MEMORY, SHORT_READ, BUSY };

  // `host_now`: the host's local seconds for the box clock (tests inject one).
  explicit WorkbenchCore(std::function<std::uint32_t()> host_now = {}, QObject* parent = nullptr);
  ~WorkbenchCore() override;

  // The one core of the process (producers and post_log_text find it here).
  static WorkbenchCore* instance();
  // Posts `e` to the core, or deletes it when there is none. Any thread.
  // Returns the post's number (see post_event), 0 when there was no core.
  static std::uint64_t post_to_instance(QEvent* e);
  // Hands a workbench notice (see WorkbenchView::show_notice) to the core's
  // view, after the log text posted before it; lost when there is no core.
  // Any thread.
  static void post_notice(std::string text);
  // The event port of the current run, or null when idle. Any thread.
  static std::shared_ptr<EventPort> instance_port();

  void set_view(WorkbenchView* view) { view_ = view; }
  WorkbenchView* view() const { return view_; }
  // 0: every log text reaches the view at once (corvane-run); otherwise the
  // pending text is flushed on LOG_FLUSH_TIMER with this period (the window: 500).
  void set_log_flush_interval(int ms);
  // Moves the pending log text to the view now.
  void flush_log();

  // ---- runs -------------------------------------------------------------------
  // Reads the script file and starts a run on it.
  StartResult run(const QString& path);
  // Starts a run on a text already in memory.
  StartResult run_text(const QByteArray& text, const std::string& file_name);
  // Stop: posts EVENT_CANCEL, raises the cancel flag (a virtual run: after
  // VirtualClock::STOP_GRACE_US more box time), waits up to `wait_ms` for
  // the thread and forgets it; a thread still running is reclaimed when it
  // ends. True when the thread ended within the wait (or none ran).
  bool stop(int wait_ms = 1000);
  bool running() const { return current_ != nullptr; }
  // Debugger, coverage or profiler for the runs started from now on (null:
  // none), taken by each run when it is created. The hook is called on the
  // script thread and must outlive the runs that took it.
  // What the runs see and do, for every reader that subscribes (trace,
  // scenario, the window's monitors).
  RunStream& run_stream() { return stream_; }
  void set_debug_hook(DebugHook* hook) { debug_hook_ = hook; }
  DebugHook* debug_hook() const { return debug_hook_; }
  // The world the runs started from now on reach instead of the host's ports
  // and network (null: none); each run takes it when it is created.
  void set_world(std::shared_ptr<WorldLink> world) { world_ = std::move(world); }
  const std::shared_ptr<WorldLink>& world() const { return world_; }
  // Threads that were stopped but have not ended yet.
  int orphan_count() const { return static_cast<int>(orphans_.size()); }

  // ---- panel ------------------------------------------------------------------
  DeviceConfig config() const;
  // Takes over new counts (clamped), keeping the serial number; the analog
  // values go back to 12.0 for ADC1 and 0 for the others.
  void rebuild_panel(const DeviceConfig& counts);
  void set_serial_number(const QString& sn);
  std::string script_serial_number() const;
  // The user clicked input k (0-based).
  void toggle_input(int k);
  // The user typed into analog box k.
  void set_analog_text(int k, const QString& text);
  void set_analog_value(int k, double v);
  // Drives input k (0-based) to `level` from any thread, as a signal of the
  // run's world does: a change is heard as the click would be, and shown.
  void set_input_level(int k, int level);

  // ---- device state tables (any thread reads; one writer per entry) ---------
  int level(int port) const;
  void set_level(int port, int level) { if (port >= 0 && port < DeviceConfig::MAX_GPIO) levels_[port] = static_cast<std::uint8_t>(level); }
  int listen_period(int port) const;
  void set_listen(int port, int period) { if (port >= 0 && port < DeviceConfig::MAX_GPIO) listen_[port] = static_cast<std::uint16_t>(period); }
  void clear_listen();
  double analog_value(int k) const;

  // Shows a GPIO port's level on the view. From the script thread this waits
  // until the main thread has done it, or until Stop.
  void show_port(int port, int level);

  // ---- serial-port choices (the io bridge reads them at run start) --------
  void set_serial_choices(const QStringList& names);
  QStringList serial_choices() const;

  // ---- clock, register area, timers -----------------------------------------
  BoxClock& box_clock() { return clock_; }
  std::array<std::uint8_t, REG_SIZE>& reg_area() { return reg_; }
  // Script timers (one-shot, 16-bit ids). Any thread; requests of a run that
  // is no longer current are ignored.
  void start_script_timer(int id, std::int64_t ms, std::uint64_t run_id);
  void stop_script_timer(int id, std::uint64_t run_id);
  int script_timer_count() const;
  // The interval of running script timer `id` in ms, or -1 when none runs.
  std::int64_t script_timer_interval(int id) const;
  // NET_READY_TIMER: one shot after 5000 ms (start-up, Net.init). Any thread.
  void start_net_ready_timer(int ms = 5000);
  // The id of the current run (0 when idle); each run gets a new one.
  std::uint64_t current_run_id() const { return current_run_id_.load(); }

  // ---- virtual time -----------------------------------------------------------
  // Real (the default) or virtual box time for the runs started from now on;
  // only between runs. A virtual run starts at VIRTUAL_START, box time moves
  // only through the script (virtual_clock.h), and timers, NET_READY and the
  // calls made with call_after run on that clock.
  static constexpr std::uint32_t VIRTUAL_START = 1735689600;  // 2025-01-01 00:00:00 on the box's calendar
  void set_virtual_time(bool on);
  // Whether the main thread answers the box (a scenario, expectations, the
  // window's user): then before box time may jump, the main thread must have
  // handled all the script handed it. Off, a virtual run never waits for it.
  void set_main_answers(bool on) { main_answers_ = on; }
  bool main_answers() const { return main_answers_.load(); }
  // The virtual clock, or null in real time.
  VirtualClock* virtual_clock() { return vclock_.get(); }
  // Box seconds per host second of a virtual run (1, 10, 100...); 0: as fast
  // as the host goes. Any thread, at any time.
  void set_virtual_speed(double factor) { speed_ = factor; }
  double virtual_speed() const { return speed_.load(); }
  // Runs `fn` on the main thread `ms` of box time from now (of the current
  // run, in a virtual one); dropped when `context` goes first. Main thread.
  void call_after(std::int64_t ms, QObject* context, std::function<void()> fn);
  // As call_after, from the start of the next run, set before its thread
  // starts: a virtual run may pass a week of box time before the main thread
  // could set it after. Main thread.
  void call_after_start(std::int64_t ms, QObject* context, std::function<void()> fn);
  // The run's random seed (Math.random, the world's randomness); 1 by default.
  void set_random_seed(std::uint32_t seed) { seed_ = seed; }
  std::uint32_t random_seed() const { return seed_.load(); }

 signals:
  // After a WM_SCRIPT_END was handled: `code` is run_script's result;
  // `was_current` is false for the late end of a stopped run.
  void scriptEnded(int code, bool was_current);

 protected:
  bool event(QEvent* e) override;

 private:
  void on_script_begin(std::uint64_t run_id);
  void on_script_end(std::uint64_t run_id, int code);
  void on_script_log(LogBatch& batch);
  void set_port(std::shared_ptr<EventPort> port);
  void kill_script_timers();
  void append_log_bytes(const char* p, std::size_t n);

  WorkbenchView* view_ = nullptr;
  RunStream stream_;
  DebugHook* debug_hook_ = nullptr;
  std::shared_ptr<WorldLink> world_;
  BoxClock clock_;
  mutable std::mutex mutex_;  // config_, script_sn_, choices_, virtual_timer_ms_
  DeviceConfig config_;
  std::string script_sn_ = "QX07000000";
  QStringList choices_;

  std::array<std::atomic<std::uint8_t>, DeviceConfig::MAX_GPIO> levels_{};
  std::array<std::atomic<std::uint16_t>, DeviceConfig::MAX_GPIO> listen_{};
  std::array<std::atomic<double>, DeviceConfig::MAX_ANALOG> analog_{};
  std::array<std::uint8_t, REG_SIZE> reg_{};

  std::unique_ptr<CScriptThread> current_;
  std::vector<std::unique_ptr<CScriptThread>> orphans_;
  struct StartCall {
    std::int64_t ms;
    QPointer<QObject> context;
    std::function<void()> fn;
  };
  std::vector<StartCall> start_calls_;
  std::atomic<std::uint64_t> current_run_id_{0};
  std::uint64_t next_run_id_ = 1;

  std::map<int, std::unique_ptr<QTimer>> timers_;
  // Virtual runs: the interval each script timer was last started with
  // (the timer itself is its call on the virtual clock).
  std::map<int, std::int64_t> virtual_timer_ms_;
  std::unique_ptr<VirtualClock> vclock_;
  std::atomic<double> speed_{0};
  std::atomic<bool> main_answers_{true};
  std::atomic<std::uint32_t> seed_{1};
  std::unique_ptr<QTimer> net_ready_;
  std::unique_ptr<QTimer> log_flush_;
  std::string pending_log_;
  int flush_interval_ = 0;
};

}  // namespace corvane

// CScriptThread: runs one script on its own thread, with its own event sink
// for device records.
#include "runtime/script_thread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <deque>

#include "runtime/instruction_clock.h"
#include "runtime/script_host.h"
#include "runtime/thread_handoff.h"
#include "runtime/workbench_core.h"

namespace corvane {

// Receives the run's WM_DEVICE_EVENT records. Moved to the script thread
// before it starts, so records are delivered there, and records posted
// before the thread gets going wait in its queue instead of being lost.
class EventSink : public QObject {
 public:
  std::deque<std::unique_ptr<DeviceEvent>> queue;
  QEventLoop* waiting = nullptr;

 protected:
  bool event(QEvent* e) override {
    take_posted(this);  // before the event itself is read
    if (e->type() != WM_DEVICE_EVENT) return QObject::event(e);
    auto* m = static_cast<DeviceEventMessage*>(e);
    if (m->record) queue.push_back(std::move(m->record));
    if (waiting) waiting->quit();
    return true;
  }
};

namespace {
thread_local CScriptThread* t_script_thread = nullptr;
}

void EventPort::post(std::unique_ptr<DeviceEvent> record) {
  std::lock_guard<std::mutex> lock(mutex);
  if (receiver) post_event(receiver, new DeviceEventMessage(std::move(record)));
  // A closed port lets the record go out of scope here: freed, never delivered.
}

CScriptThread::CScriptThread(WorkbenchCore* core, QByteArray text, std::string file_name, std::uint64_t run_id)
    : core_(core), debug_hook_(core->debug_hook()), world_(core->world()), text_(std::move(text)), file_name_(std::move(file_name)), run_id_(run_id) {
  sink_ = new EventSink;
  sink_->moveToThread(this);
  port_->receiver = sink_;
}

CScriptThread::~CScriptThread() {
  // The core deletes a thread object only after its thread has ended.
  wait();
  mark_thread_ended(this);
  {
    std::lock_guard<std::mutex> lock(port_->mutex);
    port_->receiver = nullptr;
  }
  delete sink_;  // only when the thread never ran
}

CScriptThread* current_script_thread() { return t_script_thread; }

void CScriptThread::run() {
  t_script_thread = this;
  WorkbenchCore::post_to_instance(new ScriptBeginMessage(run_id_));

  RunContext ctx;
  ctx.core = core_;
  ctx.thread = this;
  ctx.config = core_->config();
  ctx.file_name = file_name_;
  ctx.run_id = run_id_;
  ctx.cancel = &cancel_requested_;
  ctx.world_link = world_;
  WorkbenchCore* core = core_;
  ctx.packets.clock_ms = [core] { return static_cast<std::int64_t>(core->box_clock().now()) * 1000; };

  prepare_run(ctx);
  EngineHost host;
  host.log = [](const char* p, std::size_t n) { post_log_text(p, n); };
  host.modules = device_modules(ctx);
  host.context = &ctx;
  host.cancel = &cancel_requested_;
  host.debug = debug_hook_;
  VirtualClock* clock = core_->virtual_clock();
  std::unique_ptr<InstructionClock> cost;
  if (clock) {
    clock->adopt(true);
    cost = std::make_unique<InstructionClock>(*clock, debug_hook_, [this, clock] {
      VirtualClock::Due due;
      while (clock->take_next(true, &due)) run_due(due);
    });
    host.debug = cost.get();
    schedule_catch_up(*clock);
  }
  int code = run_script(host, text_.constData(), static_cast<std::size_t>(text_.size()), file_name_.c_str());
  result_ = code;
  finish_run(ctx);

  // Close the port first: whatever is posted from now on is freed at once.
  {
    std::lock_guard<std::mutex> lock(port_->mutex);
    port_->receiver = nullptr;
  }
  discard_device_events();
  delete sink_;
  sink_ = nullptr;
  t_script_thread = nullptr;
  if (clock) {
    clock->cancel(VirtualClock::CATCH_UP_KEY);
    clock->adopt(false);
  }
  mark_thread_ending(this);
  WorkbenchCore::post_to_instance(new ScriptEndMessage(run_id_, code));
}

// Runs a due call of the virtual clock on its side; a main-thread call
// shows the main thread its time first.
void CScriptThread::run_due(VirtualClock::Due& due) {
  if (due.side != VirtualClock::Side::MAIN) {
    due.fn();
    return;
  }
  VirtualClock* clock = core_->virtual_clock();
  main_call_.run(core_, [clock, at = due.at_us, fn = std::move(due.fn)] {
    clock->show(at);
    fn();
  });
}

// Waits on the thread's own event loop for a record or for `ms` (-1: no
// limit), dispatching the thread's other events meanwhile. A nested loop
// rather than bare processEvents: deferred deletes of the run's sockets
// happen here too.
void CScriptThread::wait_real(int ms) {
  QEventLoop loop;
  sink_->waiting = &loop;
  QCoreApplication::sendPostedEvents(sink_, WM_DEVICE_EVENT);
  if (sink_->queue.empty()) {
    if (ms >= 0) QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }
  sink_->waiting = nullptr;
}

// The wait of a virtual run. Before time may jump, nothing may be in
// flight: the main thread has handled what this thread handed it (a
// scenario answering the log may write to a UART), and this thread has
// dispatched what was posted to it. Only then, with no record queued, does
// the clock move to the earliest due call — paced to the chosen speed.
void CScriptThread::wait_virtual(VirtualClock& clock) {
  const bool answered = core_->main_answers();
  // The wait settles by itself; the catch-up would only keep time moving.
  clock.cancel(VirtualClock::CATCH_UP_KEY);
  bool must_settle = true;
  while (sink_->queue.empty()) {
    if (answered && (must_settle || posts_from_this_thread() != settled_posts_)) settle(clock);
    must_settle = false;
    QCoreApplication::sendPostedEvents();
    if (!sink_->queue.empty() || cancel_requested()) break;
    const std::int64_t next = clock.next_due_us();
    if (next < 0) {
      // Nothing will ever fall due: only the outside (Stop, a click) can end this.
      wait_real(-1);
      must_settle = true;
      continue;
    }
    if (const int ms = pace_wait_ms(next); ms > 0) {
      wait_real(ms);
      must_settle = true;
      continue;
    }
    VirtualClock::Due due;
    if (!clock.take_next(false, &due)) continue;
    run_due(due);
    must_settle = true;
  }
  schedule_catch_up(clock);
}

// Waits until the main thread has handled all this thread handed it, and
// shows it this thread's time.
void CScriptThread::settle(VirtualClock& clock) {
  main_call_.run(core_, [&clock, at = clock.now_us()] { clock.show(at); });
  settled_posts_ = posts_from_this_thread();
}

// While the script is busy, the main thread that answers it (a scenario
// reading the log) stays at most STOP_GRACE_US of box time behind: whatever
// it does in answer, a Stop above all, meets the script at a point of box
// time, not wherever the host's speed has taken it.
void CScriptThread::schedule_catch_up(VirtualClock& clock) {
  if (!core_->main_answers()) return;
  clock.call_at(clock.now_us() + VirtualClock::STOP_GRACE_US, VirtualClock::Side::SCRIPT,
                [this, &clock] {
                  if (posts_from_this_thread() != settled_posts_) settle(clock);
                  schedule_catch_up(clock);
                },
                VirtualClock::CATCH_UP_KEY);
}

// How long the host should wait before box time may reach `next_us` at the
// chosen speed (0: now). A change of speed starts a new reckoning.
int CScriptThread::pace_wait_ms(std::int64_t next_us) {
  const double speed = core_->virtual_speed();
  if (speed <= 0) return 0;
  const std::int64_t now_us = core_->virtual_clock()->now_us();
  if (speed != pace_speed_ || !pace_wall_.isValid()) {
    pace_speed_ = speed;
    pace_box_us_ = now_us;
    pace_wall_.start();
  }
  const double due_ms = static_cast<double>(next_us - pace_box_us_) / 1000.0 / speed;
  const double late = due_ms - static_cast<double>(pace_wall_.elapsed());
  // In slices, so a new speed or Stop is taken up soon.
  return late <= 0 ? 0 : late > 100 ? 100 : static_cast<int>(late) + 1;
}

std::unique_ptr<DeviceEvent> wait_device_event() {
  CScriptThread* t = t_script_thread;
  if (!t || !t->sink_) return nullptr;
  EventSink* sink = t->sink_;
  QCoreApplication::sendPostedEvents(sink, WM_DEVICE_EVENT);
  if (VirtualClock* clock = t->core_->virtual_clock()) t->wait_virtual(*clock);
  while (sink->queue.empty()) t->wait_real(-1);
  auto record = std::move(sink->queue.front());
  sink->queue.pop_front();
  return record;
}

void discard_device_events() {
  CScriptThread* t = t_script_thread;
  if (!t || !t->sink_) return;
  take_posted(t->sink_);
  QCoreApplication::removePostedEvents(t->sink_, WM_DEVICE_EVENT);
  t->sink_->queue.clear();
}

}  // namespace corvane

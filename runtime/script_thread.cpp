// CScriptThread: runs one script on its own thread, with its own event sink
// for device records.
#include "runtime/script_thread.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <deque>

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
    : core_(core), debug_hook_(core->debug_hook()), text_(std::move(text)), file_name_(std::move(file_name)), run_id_(run_id) {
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
  WorkbenchCore* core = core_;
  ctx.packets.clock_ms = [core] { return static_cast<std::int64_t>(core->box_clock().now()) * 1000; };

  prepare_run(ctx);
  EngineHost host;
  host.log = [](const char* p, std::size_t n) { post_log_text(p, n); };
  host.modules = device_modules(ctx);
  host.context = &ctx;
  host.cancel = &cancel_requested_;
  host.debug = debug_hook_;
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
  mark_thread_ending(this);
  WorkbenchCore::post_to_instance(new ScriptEndMessage(run_id_, code));
}

std::unique_ptr<DeviceEvent> wait_device_event() {
  CScriptThread* t = t_script_thread;
  if (!t || !t->sink_) return nullptr;
  EventSink* sink = t->sink_;
  while (sink->queue.empty()) {
    // A nested loop rather than bare processEvents: deferred deletes of the
    // run's sockets happen here too.
    QEventLoop loop;
    sink->waiting = &loop;
    QCoreApplication::sendPostedEvents(sink, WM_DEVICE_EVENT);
    if (sink->queue.empty()) loop.exec();
    sink->waiting = nullptr;
  }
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

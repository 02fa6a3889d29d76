// The workbench core: runs, Stop, panel operations, timers and the log.
#include "runtime/workbench_core.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <utility>

#include "runtime/box_timer.h"
#include "runtime/script_host.h"
#include "runtime/script_loader.h"
#include "runtime/script_thread.h"
#include "runtime/thread_handoff.h"
#include "runtime/workbench_view.h"

namespace corvane {
namespace {

// Guards the process-wide core reference and the current run's port, so a
// producer on any thread never posts to an object that is being destroyed.
std::mutex g_core_mutex;
WorkbenchCore* g_core = nullptr;
std::shared_ptr<EventPort> g_port;

}  // namespace

namespace {
constexpr std::uint64_t TIMER_KEY = VirtualClock::TIMER_KEYS;
constexpr std::uint64_t NET_READY_KEY = VirtualClock::NET_READY_KEY;

void post_net_ready() { post_device_event(make_net_event(NET_READY, 0)); }
}  // namespace

WorkbenchCore::WorkbenchCore(std::function<std::uint32_t()> host_now, QObject* parent)
    : QObject(parent), clock_([this, host_now = std::move(host_now)] {
        if (const VirtualClock* v = vclock_.get()) return VIRTUAL_START + static_cast<std::uint32_t>(v->now_us() / 1000000);
        return host_now ? host_now() : host_local_seconds();
      }) {
  for (auto& l : levels_) l = 0;
  for (auto& l : listen_) l = 0;
  for (int k = 0; k < DeviceConfig::MAX_ANALOG; ++k) analog_[k] = k == 0 ? 12.0 : 0.0;

  net_ready_ = std::make_unique<QTimer>();
  net_ready_->setSingleShot(true);
  connect(net_ready_.get(), &QTimer::timeout, this, post_net_ready);
  net_ready_->start(5000);

  log_flush_ = std::make_unique<QTimer>();
  connect(log_flush_.get(), &QTimer::timeout, this, &WorkbenchCore::flush_log);

  std::lock_guard<std::mutex> lock(g_core_mutex);
  g_core = this;
}

WorkbenchCore::~WorkbenchCore() {
  stop();
  {
    std::lock_guard<std::mutex> lock(g_core_mutex);
    if (g_core == this) g_core = nullptr;
    g_port.reset();
  }
  // A thread that still runs (stuck in a host call) is left to the process
  // exit: destroying a running QThread would abort.
  for (auto& t : orphans_) {
    if (t->wait(200)) t.reset();
    else (void)t.release();
  }
  timers_.clear();
}

WorkbenchCore* WorkbenchCore::instance() {
  std::lock_guard<std::mutex> lock(g_core_mutex);
  return g_core;
}

std::uint64_t WorkbenchCore::post_to_instance(QEvent* e) {
  std::lock_guard<std::mutex> lock(g_core_mutex);
  if (g_core) return post_event(g_core, e);
  delete e;
  return 0;
}

void WorkbenchCore::post_notice(std::string text) {
  std::lock_guard<std::mutex> lock(g_core_mutex);
  if (!g_core) return;
  WorkbenchCore* core = g_core;
  post_call(core, [core, text = std::move(text)] {
    core->flush_log();
    if (core->view_) core->view_->show_notice(text);
  });
}

std::shared_ptr<EventPort> WorkbenchCore::instance_port() {
  std::lock_guard<std::mutex> lock(g_core_mutex);
  return g_port;
}

void WorkbenchCore::set_port(std::shared_ptr<EventPort> port) {
  std::lock_guard<std::mutex> lock(g_core_mutex);
  if (g_core == this) g_port = std::move(port);
}

// ---- log -------------------------------------------------------------------

void WorkbenchCore::set_log_flush_interval(int ms) {
  flush_interval_ = ms;
  if (ms <= 0) {
    log_flush_->stop();
    flush_log();
  } else {
    log_flush_->start(ms);
  }
}

void WorkbenchCore::flush_log() {
  if (pending_log_.empty()) return;
  std::string text;
  text.swap(pending_log_);
  if (view_) view_->append_log(text);
}

void WorkbenchCore::append_log_bytes(const char* p, std::size_t n) {
  append_escaped_log_text(&pending_log_, p, n);
  if (flush_interval_ <= 0) flush_log();
}

void WorkbenchCore::on_script_log(LogBatch& batch) {
  std::string text;
  std::vector<LogBatch::Print> prints;
  batch.take(&text, &prints);
  // The text comes escaped. The window gathers it for its next flush anyway:
  // one piece. The runner's view and trace take each print as it came, and a
  // virtual run shows the box time of each.
  if (flush_interval_ > 0 && !vclock_) {
    if (pending_log_.empty()) pending_log_.swap(text);
    else pending_log_.append(text);
    return;
  }
  std::size_t from = 0;
  for (const LogBatch::Print& p : prints) {
    if (vclock_ && p.at_us >= 0) vclock_->show(p.at_us);
    pending_log_.append(text, from, p.end - from);
    if (flush_interval_ <= 0) flush_log();
    from = p.end;
  }
}

bool WorkbenchCore::event(QEvent* e) {
  take_posted(this);
  if (run_posted_call(this, e)) return true;
  switch (static_cast<int>(e->type())) {
    case WM_SCRIPT_LOG:
      on_script_log(*static_cast<ScriptLogMessage*>(e)->batch);
      return true;
    case WM_SCRIPT_BEGIN:
      on_script_begin(static_cast<ScriptBeginMessage*>(e)->run_id);
      return true;
    case WM_SCRIPT_END: {
      auto* m = static_cast<ScriptEndMessage*>(e);
      on_script_end(m->run_id, m->code);
      return true;
    }
    default:
      return QObject::event(e);
  }
}

// ---- runs ------------------------------------------------------------------

WorkbenchCore::StartResult WorkbenchCore::run(const QString& path) {
  if (current_) {
    start_calls_.clear();
    return BUSY;
  }
  // An encrypted script is decrypted here: the engine only ever sees text.
  std::vector<std::uint8_t> bytes;
  bool wrong_key = false;
  const ScriptLoad loaded = load_script(path, key_word(), &bytes, &wrong_key);
  if (loaded != ScriptLoad::OK) {
    start_calls_.clear();  // they were for the run that does not start
    return loaded == ScriptLoad::CANNOT_OPEN ? OPEN_FAILED : loaded == ScriptLoad::NO_MEMORY ? NO_MEMORY : SHORT_READ;
  }
  const QByteArray text(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  // The box knows its script by the name without its folder.
  QString name = QFileInfo(path).fileName();
  std::string file_name = name.toUtf8().toStdString();
  if (file_name.size() > 259) file_name.resize(259);
  // The box runs what it decrypted all the same; the user hears the likely cause of what follows.
  if (wrong_key)
    post_notice(name.toStdString() +
                " is encrypted and does not decrypt to text: the key word is likely wrong "
                "(CORVANE_KEY_WORD, or corvane-run --key-word)");
  return run_text(text, file_name);
}

WorkbenchCore::StartResult WorkbenchCore::run_text(const QByteArray& text, const std::string& file_name) {
  if (current_) {
    start_calls_.clear();
    return BUSY;
  }
  std::uint64_t id = next_run_id_++;
  if (vclock_) {
    // Every virtual run is the same box switched on at the same moment.
    vclock_->reset();
    clock_.sync_to_host();
    vclock_->call_at(5000 * 1000, VirtualClock::Side::SCRIPT, post_net_ready, NET_READY_KEY);
  }
  current_ = std::make_unique<CScriptThread>(this, text, file_name, id);
  current_run_id_ = id;
  set_port(current_->port());
  for (StartCall& c : std::exchange(start_calls_, {}))
    if (c.context) call_after(c.ms, c.context, std::move(c.fn));
  current_->start();
  return STARTED;
}

bool WorkbenchCore::stop(int wait_ms) {
  if (!current_) return true;
  current_->port()->post(make_event_cancel());
  if (vclock_) {
    // A virtual run stops at a point of box time: at its next Event.get, or,
    // busy, once it has worked STOP_GRACE_US past the moment the main thread
    // is at (the log line a scenario answered, the timeout that fell due).
    const std::uint64_t run = current_->run_id();
    vclock_->call_at(vclock_->shown_us() + VirtualClock::STOP_GRACE_US, VirtualClock::Side::SCRIPT,
                     [run] {
                       CScriptThread* t = current_script_thread();
                       if (t && t->run_id() == run) t->request_cancel();
                     },
                     VirtualClock::STOP_KEY);
    current_->release_main_wait();
  } else {
    // The flag reaches a script that never waits in Event.get (an endless loop).
    current_->request_cancel();
  }
  kill_script_timers();
  set_port(nullptr);
  current_run_id_ = 0;
  std::unique_ptr<CScriptThread> t = std::move(current_);
  const bool ended = t->wait(static_cast<unsigned long>(wait_ms));
  // Reclaimed when its WM_SCRIPT_END arrives, even if it has ended already.
  orphans_.push_back(std::move(t));
  return ended;
}

void WorkbenchCore::on_script_begin(std::uint64_t run_id) {
  append_log_bytes("SCRIPT BEGIN\r\n", 14);
  if (current_ && current_->run_id() == run_id && view_) view_->run_began();
}

void WorkbenchCore::on_script_end(std::uint64_t run_id, int code) {
  bool was_current = current_ && current_->run_id() == run_id;
  if (was_current) {
    kill_script_timers();
    set_port(nullptr);
    current_run_id_ = 0;
    current_.reset();  // waits for the thread's last instructions
  } else {
    for (auto it = orphans_.begin(); it != orphans_.end(); ++it) {
      if ((*it)->run_id() == run_id) {
        orphans_.erase(it);
        break;
      }
    }
  }
  // The late end of a stopped run must not disturb a run started since.
  if (!current_) {
    append_log_bytes("SCRIPT END\r\n", 12);
    if (view_) view_->run_ended(code);
  }
  emit scriptEnded(code, was_current);
}

// ---- panel -----------------------------------------------------------------

DeviceConfig WorkbenchCore::config() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_;
}

void WorkbenchCore::rebuild_panel(const DeviceConfig& counts) {
  DeviceConfig cfg;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    QString sn = config_.serial_number;
    config_ = counts;
    config_.serial_number = sn;
    config_.clamp();
    cfg = config_;
  }
  for (int k = 0; k < DeviceConfig::MAX_ANALOG; ++k) analog_[k] = k == 0 ? 12.0 : 0.0;
  // A new panel starts low, as its images do: with other counts the ports
  // move, and a level kept would belong to another LED, output or input.
  for (auto& level : levels_) level = 0;
  if (view_) view_->panel_rebuilt(cfg);
}

void WorkbenchCore::set_serial_number(const QString& sn) {
  std::lock_guard<std::mutex> lock(mutex_);
  config_.serial_number = sn;
  script_sn_ = corvane::script_serial_number(sn);
}

std::string WorkbenchCore::script_serial_number() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return script_sn_;
}

int WorkbenchCore::level(int port) const {
  return port >= 0 && port < DeviceConfig::MAX_GPIO ? levels_[port].load() : 0;
}

int WorkbenchCore::listen_period(int port) const {
  return port >= 0 && port < DeviceConfig::MAX_GPIO ? listen_[port].load() : 0;
}

void WorkbenchCore::clear_listen() {
  for (auto& l : listen_) l = 0;
}

double WorkbenchCore::analog_value(int k) const {
  return k >= 0 && k < DeviceConfig::MAX_ANALOG ? analog_[k].load() : 0.0;
}

void WorkbenchCore::toggle_input(int k) {
  DeviceConfig cfg = config();
  if (k < 0 || k >= cfg.inputs) return;
  int port = cfg.first_input() + k;
  int v = level(port) == 0 ? 1 : 0;
  set_level(port, v);
  if (view_) view_->show_input(k, v);
  if (listen_period(port) != 0) post_device_event(make_pio_change(port, v));
}

void WorkbenchCore::set_input_level(int k, int v) {
  DeviceConfig cfg = config();
  if (k < 0 || k >= cfg.inputs) return;
  const int port = cfg.first_input() + k;
  if (level(port) == v) return;
  set_level(port, v);
  if (listen_period(port) != 0) post_device_event(make_pio_change(port, v));
  post_call(this, [this, k, v] {
    if (view_) view_->show_input(k, v);
  });
}

void WorkbenchCore::set_analog_text(int k, const QString& text) { set_analog_value(k, parse_analog_text(text)); }

void WorkbenchCore::set_analog_value(int k, double v) {
  if (k >= 0 && k < DeviceConfig::MAX_ANALOG) analog_[k] = static_cast<double>(static_cast<float>(v));
}

void WorkbenchCore::show_port(int port, int level) {
  // The panel changes at the box time the script changed it.
  const std::int64_t at = vclock_ && QThread::currentThread() != thread() ? vclock_->now_us() : -1;
  auto show = [this, port, level, at] {
    if (at >= 0) vclock_->show(at);
    if (!view_) return;
    DeviceConfig cfg = config();
    if (cfg.is_led(port)) view_->show_led(port, level);
    else if (cfg.is_output(port)) view_->show_output(port - cfg.first_output(), level);
    else if (cfg.is_input(port)) view_->show_input(port - cfg.first_input(), level);
  };
  if (QThread::currentThread() == thread()) {
    show();
    return;
  }
  // The script thread waits while the view shows it, as the box does; Stop
  // releases that wait, so it is never held up by a panel update.
  if (CScriptThread* t = current_script_thread()) t->main_call().run(this, show);
  else WaitedCall().run(this, show);
}

void WorkbenchCore::set_serial_choices(const QStringList& names) {
  std::lock_guard<std::mutex> lock(mutex_);
  choices_ = names;
}

QStringList WorkbenchCore::serial_choices() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return choices_;
}

// ---- timers ----------------------------------------------------------------

void WorkbenchCore::start_script_timer(int id, std::int64_t ms, std::uint64_t run_id) {
  id &= 0xffff;
  if (vclock_) {
    if (run_id != current_run_id_.load()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      virtual_timer_ms_[id] = ms;
    }
    vclock_->call_at(vclock_->now_us() + ms * 1000, VirtualClock::Side::SCRIPT,
                     [id] { post_device_event(make_timer_out(id)); }, TIMER_KEY + static_cast<std::uint64_t>(id));
    return;
  }
  post_call(this, [this, id, ms, run_id] {
    if (run_id != current_run_id_.load()) return;
    auto& t = timers_[id];
    if (!t) {
      t = std::make_unique<QTimer>();
      t->setSingleShot(true);
      t->setTimerType(Qt::PreciseTimer);
      connect(t.get(), &QTimer::timeout, this, [id] { post_device_event(make_timer_out(id)); });
    }
    t->start(std::chrono::milliseconds(ms));
  });
}

void WorkbenchCore::stop_script_timer(int id, std::uint64_t run_id) {
  id &= 0xffff;
  if (vclock_) {
    if (run_id == current_run_id_.load()) vclock_->cancel(TIMER_KEY + static_cast<std::uint64_t>(id));
    return;
  }
  post_call(this, [this, id, run_id] {
    if (run_id != current_run_id_.load()) return;
    auto it = timers_.find(id);
    if (it != timers_.end()) it->second->stop();
  });
}

int WorkbenchCore::script_timer_count() const {
  int n = 0;
  if (vclock_) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [id, ms] : virtual_timer_ms_)
      if (vclock_->due_at(TIMER_KEY + static_cast<std::uint64_t>(id)) >= 0) ++n;
    return n;
  }
  for (const auto& [id, t] : timers_)
    if (t->isActive()) ++n;
  return n;
}

std::int64_t WorkbenchCore::script_timer_interval(int id) const {
  id &= 0xffff;
  if (vclock_) {
    // A timer runs while its call waits on the clock (one that fell due has gone).
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = virtual_timer_ms_.find(id);
    const bool runs = it != virtual_timer_ms_.end() && vclock_->due_at(TIMER_KEY + static_cast<std::uint64_t>(id)) >= 0;
    return runs ? it->second : -1;
  }
  auto it = timers_.find(id);
  return it != timers_.end() && it->second->isActive() ? it->second->intervalAsDuration().count() : -1;
}

void WorkbenchCore::kill_script_timers() {
  timers_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  virtual_timer_ms_.clear();
}

void WorkbenchCore::start_net_ready_timer(int ms) {
  if (vclock_) {
    vclock_->call_at(vclock_->now_us() + std::int64_t{ms} * 1000, VirtualClock::Side::SCRIPT, post_net_ready, NET_READY_KEY);
    return;
  }
  post_call(this, [this, ms] { net_ready_->start(ms); });
}

// ---- virtual time ----------------------------------------------------------

void WorkbenchCore::set_virtual_time(bool on) {
  if (current_ || on == (vclock_ != nullptr)) return;
  if (on) {
    // The real NET_READY would come at a host moment, not a box one.
    net_ready_->stop();
    vclock_ = std::make_unique<VirtualClock>();
  } else {
    vclock_.reset();
  }
}

void WorkbenchCore::call_after(std::int64_t ms, QObject* context, std::function<void()> fn) {
  if (!vclock_) {
    single_shot_long(ms, context, std::move(fn));
    return;
  }
  QPointer<QObject> guard(context);
  vclock_->call_at(vclock_->shown_us() + ms * 1000, VirtualClock::Side::MAIN,
                   [guard, fn = std::move(fn)] {
                     if (guard) fn();
                   });
}

void WorkbenchCore::call_after_start(std::int64_t ms, QObject* context, std::function<void()> fn) {
  start_calls_.push_back({ms, context, std::move(fn)});
}

}  // namespace corvane

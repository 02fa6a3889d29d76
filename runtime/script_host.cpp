// The host operations every producer and module uses, and the run's
// preparation and tear-down.
#include "runtime/script_host.h"

#include "runtime/script_thread.h"
#include "runtime/thread_handoff.h"
#include "runtime/workbench_core.h"

namespace corvane {

void post_device_event(std::unique_ptr<DeviceEvent> record) {
  if (!record) return;
  std::shared_ptr<EventPort> port = WorkbenchCore::instance_port();
  if (port) port->post(std::move(record));
}

namespace {
// The log batch this thread posted last, and that post's number.
thread_local std::shared_ptr<LogBatch> t_batch;
thread_local std::uint64_t t_batch_post = 0;
}  // namespace

void post_log_text(const char* bytes, std::size_t length) {
  if (!bytes || length == 0) return;
  std::int64_t at = -1;
  if (CScriptThread* t = current_script_thread())
    if (VirtualClock* clock = t->core()->virtual_clock()) at = clock->now_us();
  const std::string_view text(bytes, length);
  // Joins the waiting batch while nothing was posted behind it (log_batch.h).
  if (t_batch && posts_from_any_thread() == t_batch_post && t_batch->add(text, at)) return;
  t_batch = std::make_shared<LogBatch>();
  t_batch->add(text, at);
  t_batch_post = WorkbenchCore::post_to_instance(new ScriptLogMessage(t_batch));
}

void prepare_run(RunContext& ctx) {
  WorkbenchCore* core = ctx.core;
  if (core) {
    core->clear_listen();
    DeviceConfig cfg = core->config();
    for (int port = 0; port < cfg.first_input(); ++port) {
      if (core->level(port) != 0) {
        core->set_level(port, 0);
        core->show_port(port, 0);
      }
    }
  }
  for (const RunHook& h : run_hooks())
    if (h.prepare) h.prepare(ctx);
}

void finish_run(RunContext& ctx) {
  for (const RunHook& h : run_hooks())
    if (h.finish) h.finish(ctx);
  ctx.drop_states();
}

}  // namespace corvane

// The host operations every producer and module uses, and the run's
// preparation and tear-down.
#include "runtime/script_host.h"

#include "runtime/script_thread.h"
#include "runtime/workbench_core.h"

namespace corvane {

void post_device_event(std::unique_ptr<DeviceEvent> record) {
  if (!record) return;
  std::shared_ptr<EventPort> port = WorkbenchCore::instance_port();
  if (port) port->post(std::move(record));
}

void post_log_text(const char* bytes, std::size_t length) {
  if (!bytes || length == 0) return;
  std::int64_t at = -1;
  if (CScriptThread* t = current_script_thread())
    if (VirtualClock* clock = t->core()->virtual_clock()) at = clock->now_us();
  WorkbenchCore::post_to_instance(new ScriptLogMessage(std::string(bytes, length), at));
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

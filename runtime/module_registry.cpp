// The device modules in their fixed order on the global object, and the
// per-run hooks of every module.
#include <algorithm>

#include "runtime/file_module.h"
#include "runtime/modules.h"
#include "runtime/net_module.h"
#include "runtime/script_host.h"
#include "runtime/uart_module.h"
#include "runtime/world_link.h"
#include "toolkit/coder_module.h"

namespace corvane {

// Builds a new list on each call, and the order of the entries is the order of registration on the
// global object. Packet is the one entry that needs the run's own data, so it is wrapped in a
// lambda.
std::vector<ModuleRegistration> device_modules(RunContext& ctx) {
  std::vector<ModuleRegistration> m;
  m.emplace_back(register_box);
  m.emplace_back(register_event);
  m.emplace_back(register_timer);
  m.emplace_back(register_math);
  m.emplace_back(register_coder);
  // The lambda keeps a raw pointer into `ctx`, so `ctx` must outlive every use of the returned
  // list.
  PacketContext* packets = &ctx.packets;
  m.emplace_back([packets](Engine* e, Value g) { register_packet(e, g, packets); });
  m.emplace_back(register_date);
  m.emplace_back(register_net);
  m.emplace_back(register_gpio);
  m.emplace_back(register_adc);
  m.emplace_back(register_uart);
  m.emplace_back(register_file);
  m.emplace_back(register_sms);
  m.emplace_back(register_reg);
  return m;
}

const std::vector<RunHook>& run_hooks() {
  // Built once on first use and shared by every run. Its hooks keep no state of their own and work
  // only on the RunContext they are handed.
  static const std::vector<RunHook> hooks = [] {
    std::vector<RunHook> h;
    h.push_back(uart_run_hook());
    h.push_back(file_run_hook());
    h.push_back(net_run_hook());
    RunHook world_begin;
    world_begin.order = RunHook::WORLD_BEGIN;
    world_begin.prepare = [](RunContext& ctx) {
      // A run started without a world link keeps `ctx.world` empty.
      if (ctx.world_link) ctx.world = ctx.world_link->begin_run(ctx);
    };
    h.push_back(world_begin);
    RunHook world_end;
    world_end.order = RunHook::WORLD_END;
    // Runs at 35, after the Net finish hook at 30 destroys the sockets that net_init gave a raw
    // `world.get()` pointer.
    world_end.finish = [](RunContext& ctx) { ctx.world.reset(); };
    h.push_back(world_end);
    RunHook events;
    events.order = RunHook::EVENTS;
    events.finish = [](RunContext&) { discard_device_events(); };
    h.push_back(events);
    RunHook packets;
    packets.order = RunHook::PACKET;
    packets.finish = [](RunContext& ctx) { ctx.packets.clear(); };
    h.push_back(packets);
    // Sorted by ascending order, and stable so hooks of equal order keep their push order. For
    // example, world_begin was pushed fourth but prepares first at 5.
    std::stable_sort(h.begin(), h.end(), [](const RunHook& a, const RunHook& b) { return a.order < b.order; });
    return h;
  }();
  return hooks;
}

}  // namespace corvane

// The device modules in their fixed order on the global object, and the
// per-run hooks of every module.
//
// Modules of other directories join when their header exists:
//   toolkit/coder_module.h   void register_coder(Engine*, Value)
//   runtime/net_module.h     void register_net(Engine*, Value);  RunHook net_run_hook();
//   runtime/uart_module.h    void register_uart(Engine*, Value); RunHook uart_run_hook();
//   runtime/file_module.h    void register_file(Engine*, Value); RunHook file_run_hook();
#include <algorithm>

#include "runtime/modules.h"
#include "runtime/script_host.h"

#if __has_include("toolkit/coder_module.h")
#include "toolkit/coder_module.h"
#define CORVANE_HAVE_CODER 1
#endif
#if __has_include("runtime/net_module.h")
#include "runtime/net_module.h"
#define CORVANE_HAVE_NET 1
#endif
#if __has_include("runtime/uart_module.h")
#include "runtime/uart_module.h"
#define CORVANE_HAVE_UART 1
#endif
#if __has_include("runtime/file_module.h")
#include "runtime/file_module.h"
#define CORVANE_HAVE_FILE 1
#endif

namespace corvane {

std::vector<ModuleRegistration> device_modules(RunContext& ctx) {
  std::vector<ModuleRegistration> m;
  m.emplace_back(register_box);
  m.emplace_back(register_event);
  m.emplace_back(register_timer);
  m.emplace_back(register_math);
#ifdef CORVANE_HAVE_CODER
  m.emplace_back(register_coder);
#endif
  PacketContext* packets = &ctx.packets;
  m.emplace_back([packets](Engine* e, Value g) { register_packet(e, g, packets); });
  m.emplace_back(register_date);
#ifdef CORVANE_HAVE_NET
  m.emplace_back(register_net);
#endif
  m.emplace_back(register_gpio);
  m.emplace_back(register_adc);
#ifdef CORVANE_HAVE_UART
  m.emplace_back(register_uart);
#endif
#ifdef CORVANE_HAVE_FILE
  m.emplace_back(register_file);
#endif
  m.emplace_back(register_sms);
  m.emplace_back(register_reg);
  return m;
}

const std::vector<RunHook>& run_hooks() {
  static const std::vector<RunHook> hooks = [] {
    std::vector<RunHook> h;
#ifdef CORVANE_HAVE_UART
    h.push_back(uart_run_hook());
#endif
#ifdef CORVANE_HAVE_FILE
    h.push_back(file_run_hook());
#endif
#ifdef CORVANE_HAVE_NET
    h.push_back(net_run_hook());
#endif
    RunHook events;
    events.order = RunHook::EVENTS;
    events.finish = [](RunContext&) { discard_device_events(); };
    h.push_back(events);
    RunHook packets;
    packets.order = RunHook::PACKET;
    packets.finish = [](RunContext& ctx) { ctx.packets.clear(); };
    h.push_back(packets);
    std::stable_sort(h.begin(), h.end(), [](const RunHook& a, const RunHook& b) { return a.order < b.order; });
    return h;
  }();
  return hooks;
}

}  // namespace corvane

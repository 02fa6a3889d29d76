// UART: open, close and send on the bridged host ports.
#include "runtime/uart_module.h"

#include "runtime/device_event.h"
#include "runtime/run_observer.h"
#include "runtime/serial_bridge.h"
#include "runtime/workbench_core.h"
#include "runtime/world_link.h"

namespace corvane {
namespace {

// The run's port table. Reader threads post what they read straight to the
// script thread.
struct UartState : RunState {
  SerialBridgeTable table{[](int uart, const char* data, std::size_t n) {
                            if (RunObserver* obs = run_observer()) obs->uart_in(uart, data, n);
                            post_device_event(make_uart_recv(uart, data, n));
                          },
                          [](const QString& text) { WorkbenchCore::post_notice(text.toStdString()); }};
  // Whether the script has the UART open (index 1..size), whatever became of
  // its host port: what the script sends on a closed one goes nowhere.
  std::vector<bool> opened;

  void set_open(int port, bool open) {
    opened[static_cast<std::size_t>(port)] = open;
    if (RunObserver* obs = run_observer()) obs->uart_state(port, open);
  }
};

// Reads and range-checks the "port" argument.
bool uart_port(Engine* e, int* port) {
  Value v;
  if (!check_arg(e, 0, "port", TYPE_NUMBER, &v)) return false;
  *port = get_int(v);
  if (*port < 1 || *port > run_context(e)->state<UartState>().table.size()) {
    set_error(e, BAD_ARGUMENTS, "invalid uart port.");
    return false;
  }
  return true;
}

void uart_open(Engine* e) {
  int port;
  if (!uart_port(e, &port)) return;
  const std::uint32_t baud = static_cast<std::uint32_t>(get_int_arg(e, 1, 115200));
  const int parity = static_cast<std::uint16_t>(get_int_arg(e, 2, UART_NOPE));
  if (parity >= 3) {
    set_error(e, BAD_ARGUMENTS, "invalid parity.");
    return;
  }
  const int stop_bits = static_cast<std::uint16_t>(get_int_arg(e, 3, UART_STOP1));
  if (stop_bits >= 4) {
    set_error(e, BAD_ARGUMENTS, "invalid stopbits.");
    return;
  }
  const int word_length = static_cast<std::uint16_t>(get_int_arg(e, 4, parity != UART_NOPE ? UART_WLEN9B : UART_WLEN8B));
  if (word_length >= 2) {
    set_error(e, BAD_ARGUMENTS, "invalid wordlength.");
    return;
  }
  // Whether the host port opened is not the script's concern: a port that
  // failed stays silent to it (the user hears of it through a notice).
  UartState& uarts = run_context(e)->state<UartState>();
  uarts.table.open(port, map_line_settings(baud, parity, stop_bits, word_length));
  uarts.set_open(port, true);
}

void uart_close(Engine* e) {
  int port;
  if (!uart_port(e, &port)) return;
  UartState& uarts = run_context(e)->state<UartState>();
  uarts.table.close(port);
  uarts.set_open(port, false);
}

void uart_send(Engine* e) {
  int port;
  if (!uart_port(e, &port)) return;
  std::size_t n = 0;
  const char* data = get_data_arg(e, 1, &n);
  if (!data) return;
  // All of it goes out, however long: cutting the length to 16 bits would
  // lose data silently.
  UartState& uarts = run_context(e)->state<UartState>();
  if (!uarts.opened[static_cast<std::size_t>(port)]) return;
  if (RunObserver* obs = run_observer()) obs->uart_out(port, data, n);
  uarts.table.send(port, data, n);
}

}  // namespace

void register_uart(Engine* e, Value global) {
  Value m = make_module_object(e,
                               {{"open", uart_open}, {"close", uart_close}, {"send", uart_send}},
                               {{"NOPE", UART_NOPE}, {"EVEN", UART_EVEN}, {"ODD", UART_ODD}, {"STOP1", UART_STOP1},
                                {"STOP0_5", UART_STOP0_5}, {"STOP2", UART_STOP2}, {"STOP1_5", UART_STOP1_5},
                                {"WLEN8B", UART_WLEN8B}, {"WLEN9B", UART_WLEN9B}});
  set_property(e, global, "UART", m);
}

RunHook uart_run_hook() {
  RunHook h;
  h.order = RunHook::SERIAL;
  // One name per configured UART, taken before the script can ask for a
  // port; UART1 is open before the first instruction runs.
  h.prepare = [](RunContext& ctx) {
    QStringList names = ctx.core ? ctx.core->serial_choices() : QStringList();
    while (names.size() < ctx.config.uarts) names.append(QString());
    names = names.mid(0, ctx.config.uarts);
    // A UART with a device of the world gets no host port.
    std::vector<UartDevice*> devices;
    for (int k = 1; ctx.world && k <= names.size(); ++k) {
      devices.push_back(ctx.world->uart_device(k));
      if (devices.back()) names[k - 1].clear();
    }
    UartState& uarts = ctx.state<UartState>();
    uarts.table.start_run(names, devices);
    uarts.opened.assign(static_cast<std::size_t>(names.size()) + 1, false);
    if (names.size() >= 1) uarts.set_open(1, true);
  };
  h.finish = [](RunContext& ctx) {
    if (UartState* s = ctx.find_state<UartState>()) s->table.destroy();
  };
  return h;
}

}  // namespace corvane

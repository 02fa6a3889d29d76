// GPIO: LEDs and outputs the script sets, inputs it reads and listens to.
#include <string>

#include "runtime/modules.h"
#include "runtime/script_host.h"
#include "runtime/workbench_core.h"

namespace corvane {
namespace {

// Reads the "port" argument and checks it against the counts in force.
bool gpio_port(Engine* e, const DeviceConfig& cfg, int* port) {
  Value v;
  if (!check_arg(e, 0, "port", TYPE_NUMBER, &v)) return false;
  *port = get_int(v);
  if (*port < 0 || *port >= cfg.gpio_count()) {
    set_error(e, BAD_ARGUMENTS, "invalid io port.");
    return false;
  }
  return true;
}

void gpio_set(Engine* e) {
  WorkbenchCore* core = run_context(e)->core;
  DeviceConfig cfg = core->config();
  Value lv;
  if (!check_arg(e, 0, "port", TYPE_NUMBER, nullptr) || !check_arg(e, 1, "level", TYPE_NUMBER, &lv)) return;
  int port;
  if (!gpio_port(e, cfg, &port)) return;
  if (port >= cfg.first_input()) {
    set_error(e, BAD_ARGUMENTS, "not a out port.");  // verbatim
    return;
  }
  int level = get_int(lv) & 0xff;
  if (core->level(port) == level) return;
  core->set_level(port, level);
  core->show_port(port, level);
}

void gpio_get(Engine* e) {
  WorkbenchCore* core = run_context(e)->core;
  int port;
  if (!gpio_port(e, core->config(), &port)) return;
  set_return(e, make_number(core->level(port)));
}

void gpio_listen(Engine* e) {
  WorkbenchCore* core = run_context(e)->core;
  DeviceConfig cfg = core->config();
  int port;
  if (!gpio_port(e, cfg, &port)) return;
  int period = get_int_arg(e, 1, 100);
  if (port < cfg.first_input()) {
    set_error(e, BAD_ARGUMENTS, "not a in port.");  // verbatim
    return;
  }
  if (period <= 0) {
    set_error(e, BAD_ARGUMENTS, "invalid period.");
    return;
  }
  // Only "listened or not" matters; a period whose low 16 bits are 0 must
  // still listen, so it is capped instead of cut.
  core->set_listen(port, period > 0xffff ? 0xffff : period);
}

}  // namespace

void register_gpio(Engine* e, Value global) {
  const DeviceConfig& cfg = run_context(e)->config;
  Value m = make_module_object(e, {{"set", gpio_set}, {"get", gpio_get}, {"listen", gpio_listen}},
                               {{"POWER", 0}, {"DATA", 1}});
  // Every box has POWER, DATA and LEDk, whatever the panel calls its LEDs.
  for (int k = 1; k < cfg.leds; ++k) set_number(e, m, ("LED" + std::to_string(k)).c_str(), k);
  for (int k = 0; k < cfg.outputs; ++k) set_number(e, m, cfg.output_label(k).c_str(), cfg.first_output() + k);
  for (int k = 0; k < cfg.inputs; ++k) set_number(e, m, cfg.input_label(k).c_str(), cfg.first_input() + k);
  set_property(e, global, "GPIO", m);
}

}  // namespace corvane

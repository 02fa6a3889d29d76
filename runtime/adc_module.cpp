// ADC: the analog values typed into the panel.
#include "runtime/modules.h"
#include "runtime/script_host.h"
#include "runtime/workbench_core.h"
#include "runtime/world_link.h"

namespace corvane {
namespace {

// Input 0 is the supply voltage: only getv reads it.
void adc_read(Engine* e, int lowest) {
  WorkbenchCore* core = run_context(e)->core;
  Value v;
  if (!check_arg(e, 0, "port", TYPE_NUMBER, &v)) return;
  int port = get_int(v);
  if (port < lowest || port >= core->config().analog) {
    set_error(e, BAD_ARGUMENTS, "invalid io port.");
    return;
  }
  // A signal of the world is sampled when it is read; the panel follows.
  double value;
  if (WorldRun* world = run_context(e)->world.get(); world && world->analog(port, &value)) core->set_analog_value(port, value);
  set_return(e, make_number(core->analog_value(port)));
}

void adc_get(Engine* e) { adc_read(e, 1); }
void adc_getv(Engine* e) { adc_read(e, 0); }

}  // namespace

void register_adc(Engine* e, Value global) {
  const DeviceConfig& cfg = run_context(e)->config;
  Value m = make_module_object(e, {{"get", adc_get}, {"getv", adc_getv}, {"geti", adc_get}});
  for (int k = 1; k < cfg.analog; ++k) set_number(e, m, cfg.analog_label(k).c_str(), k);
  set_number(e, m, cfg.analog_label(0).c_str(), 0);
  set_property(e, global, "ADC", m);
}

}  // namespace corvane

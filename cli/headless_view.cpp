/*
 * Writes each panel change as "panel LABEL LEVEL" on standard error and log text verbatim on
 * standard output, flushing each write before listeners hear of it, in the order they were added.
 * LED labels come from the core's current config, while output and input labels come from
 * DeviceConfig alone. Notices reach standard error only, never listeners.
 */
#include "cli/headless_view.h"

#include "runtime/workbench_core.h"

namespace corvane {

void HeadlessView::panel_line(const std::string& label, int level) {
  std::fprintf(stderr, "panel %s %d\n", label.c_str(), level);
  std::fflush(stderr);
  for (ViewListener* l : listeners_) l->panel_changed(label, level);
}

void HeadlessView::show_led(int k, int level) { panel_line(core_.config().led_label(k), level); }
void HeadlessView::show_output(int k, int level) { panel_line(DeviceConfig::output_label(k), level); }
void HeadlessView::show_input(int k, int level) { panel_line(DeviceConfig::input_label(k), level); }

void HeadlessView::append_log(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  for (ViewListener* l : listeners_) l->log_appended(text);
}

void HeadlessView::show_notice(std::string_view text) {
  std::fprintf(stderr, "corvane-run: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

}  // namespace corvane

// What a view of the workbench shows. The main window and corvane-run both
// implement it; the core calls it only on the main thread.
#pragma once

#include <string_view>

namespace corvane {

struct DeviceConfig;

class WorkbenchView {
 public:
  virtual ~WorkbenchView() = default;

  // Panel images: LED k (0..L-1), output k (0..O-1), input k (0..I-1);
  // a level other than 0 shows the port on.
  virtual void show_led(int k, int level) = 0;
  virtual void show_output(int k, int level) = 0;
  virtual void show_input(int k, int level) = 0;

  // Log text exactly as the log shows it (already escaped, plain ASCII).
  virtual void append_log(std::string_view text) = 0;

  // A run started (WM_SCRIPT_BEGIN) / the view should show Idle again
  // (WM_SCRIPT_END, including the late one of a stopped run).
  virtual void run_began() = 0;
  virtual void run_ended(int code) = 0;

  // A notice of the workbench itself, not of the box (a host serial port that
  // failed, a key word that is likely wrong), as one UTF-8 line without its
  // end: the window shows it in the log, corvane-run on standard error.
  virtual void show_notice(std::string_view text) {}

  // The panel was rebuilt with new counts: every button starts off.
  virtual void panel_rebuilt(const DeviceConfig& config) {}
};

}  // namespace corvane

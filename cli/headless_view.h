// The headless view: the log on standard output as the log control shows
// it, panel changes on standard error. Listeners (expectations, a trace)
// see the same log text and panel changes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/device_config.h"
#include "runtime/workbench_view.h"

namespace corvane {

class WorkbenchCore;

// What a listener of the headless view is told, on the main thread.
class ViewListener {
 public:
  virtual ~ViewListener() = default;
  virtual void log_appended(std::string_view text) {}
  virtual void panel_changed(const std::string& label, int level) {}
};

class HeadlessView : public WorkbenchView {
 public:
  explicit HeadlessView(WorkbenchCore& core) : core_(core) {}

  void add_listener(ViewListener* l) { listeners_.push_back(l); }

  void show_led(int k, int level) override;
  void show_output(int k, int level) override;
  void show_input(int k, int level) override;
  void append_log(std::string_view text) override;
  void run_began() override {}
  void run_ended(int code) override {}
  void show_notice(std::string_view text) override;

 private:
  void panel_line(const std::string& label, int level);
  WorkbenchCore& core_;
  std::vector<ViewListener*> listeners_;
};

}  // namespace corvane

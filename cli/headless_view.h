// The headless view: the log on standard output as the log control shows
// it, panel changes on standard error.
#pragma once

#include <cstdio>
#include <string>

#include "runtime/device_config.h"
#include "runtime/workbench_view.h"

namespace corvane {

class WorkbenchCore;

class HeadlessView : public WorkbenchView {
 public:
  explicit HeadlessView(WorkbenchCore& core) : core_(core) {}

  void show_led(int k, int level) override;
  void show_output(int k, int level) override;
  void show_input(int k, int level) override;
  void append_log(std::string_view text) override;
  void run_began() override {}
  void run_ended(int code) override {}

 private:
  void panel_line(const std::string& label, int level);
  WorkbenchCore& core_;
};

}  // namespace corvane

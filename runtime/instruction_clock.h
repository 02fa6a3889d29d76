// The run-loop hook of a virtual run: instructions move the box clock by
// their fixed cost, and calls that fall due meanwhile run between two
// instructions, as a real timer would fire while the script is busy. A
// debugger, coverage or profiler attached to the run is called after it.
#pragma once

#include <functional>

#include "engine/debug_hook.h"
#include "runtime/virtual_clock.h"

namespace corvane {

class InstructionClock : public DebugHook {
 public:
  // `run_due` takes and runs the calls due by now; `inner` may be null.
  InstructionClock(VirtualClock& clock, DebugHook* inner, std::function<void()> run_due)
      : clock_(clock), inner_(inner), run_due_(std::move(run_due)) {}

  void on_instruction(Engine* e, std::uint32_t offset) override {
    if (++count_ == VirtualClock::INSTRUCTIONS_PER_US) {
      count_ = 0;
      if (clock_.charge(1)) run_due_();
    }
    if (inner_) inner_->on_instruction(e, offset);
  }
  void on_error(Engine* e, std::uint32_t offset) override {
    if (inner_) inner_->on_error(e, offset);
  }
  void on_engine_end(Engine* e) override {
    if (inner_) inner_->on_engine_end(e);
  }

 private:
  VirtualClock& clock_;
  DebugHook* inner_;
  std::function<void()> run_due_;
  int count_ = 0;
};

}  // namespace corvane

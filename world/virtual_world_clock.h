// The world clock of a virtual run: the box's virtual clock. The world's
// calls run on the script thread while the script waits, in the clock's one
// order with the box's timers and the scenario's steps, so the clock can
// jump straight to a device's answer.
#pragma once

#include "runtime/virtual_clock.h"
#include "world/world_clock.h"

namespace corvane {

class VirtualWorldClock : public WorldClock {
 public:
  explicit VirtualWorldClock(VirtualClock& clock) : clock_(clock) {}

  std::int64_t now_ms() const override { return clock_.now_ms(); }
  void call_at(std::int64_t due_ms, std::function<void()> fn) override {
    clock_.call_at(due_ms * 1000, VirtualClock::Side::WAIT, std::move(fn));
  }

 private:
  VirtualClock& clock_;
};

}  // namespace corvane

// The world's one clock. Device and peer models never read the wall clock and
// never start timers of their own: every schedule (an answer's delay, a
// periodic sentence, the end of a fault, a waveform sampled at box time)
// goes through this interface, so a run can drive them in real time or, on a
// virtual clock, jump straight to the next due call and stay deterministic.
#pragma once

#include <cstdint>
#include <functional>

namespace corvane {

class WorldClock {
 public:
  virtual ~WorldClock() = default;
  // Box time in ms since the run began.
  virtual std::int64_t now_ms() const = 0;
  // Runs `fn` on the world's thread once now_ms() >= due_ms; calls due at
  // the same time run in the order they were made. A due time in the past
  // runs as soon as the world's thread is free, never inside this call.
  virtual void call_at(std::int64_t due_ms, std::function<void()> fn) = 0;
};

}  // namespace corvane

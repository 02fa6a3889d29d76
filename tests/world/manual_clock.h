// A clock the test moves by hand: due calls run, in order, only inside
// advance(), so a model's schedule can be checked to the millisecond.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "world/world_clock.h"
#include "world/world_model.h"

namespace corvane::world_test {

class ManualClock : public WorldClock {
 public:
  std::int64_t now_ms() const override { return now_; }
  void call_at(std::int64_t due_ms, std::function<void()> fn) override {
    due_.emplace(std::make_pair(due_ms, made_++), std::move(fn));
  }
  // Moves to `to`, running every call due on the way at its own time.
  void advance_to(std::int64_t to) {
    while (!due_.empty() && due_.begin()->first.first <= to) {
      auto it = due_.begin();
      now_ = std::max(now_, it->first.first);
      auto fn = std::move(it->second);
      due_.erase(it);
      fn();
    }
    now_ = std::max(now_, to);
  }
  void advance(std::int64_t by) { advance_to(now_ + by); }

 private:
  std::int64_t now_ = 0;
  std::uint64_t made_ = 0;
  std::multimap<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> due_;
};

// A run's surroundings for one model: the clock, the counters, and what the
// model wrote to the box with the time it arrived.
struct Bench {
  ManualClock clock;
  WorldLedger ledger;
  WorldEnv env() { return WorldEnv{&clock, &ledger, 1}; }
};

// The box's side of a UART: what a device wrote, with the box time it came.
struct Wire : UartWire {
  std::vector<std::pair<std::int64_t, std::string>> got;
  WorldClock* clock = nullptr;
  void to_box(const char* d, std::size_t n) override { got.emplace_back(clock->now_ms(), std::string(d, n)); }
  std::string all() const {
    std::string s;
    for (const auto& [t, bytes] : got) s += bytes;
    return s;
  }
};

}  // namespace corvane::world_test

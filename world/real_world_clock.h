// The world clock of a real-time run: box time is the time elapsed since the
// clock was made, and due calls run from the event loop of the thread that
// made it (the run's script thread, which dispatches while the script waits).
#pragma once

#include <QElapsedTimer>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "world/world_clock.h"

class QObject;
class QTimer;

namespace corvane {

class RealWorldClock : public WorldClock {
 public:
  RealWorldClock();
  ~RealWorldClock() override;

  std::int64_t now_ms() const override;
  void call_at(std::int64_t due_ms, std::function<void()> fn) override;

  // Due calls not yet run (tests).
  std::size_t pending() const { return due_.size(); }

 private:
  void rearm();
  void fire();

  QElapsedTimer since_;
  // One timer for every call, armed for the earliest: keys are (due, order
  // made), so equal due times keep their order.
  std::map<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> due_;
  std::uint64_t made_ = 0;
  std::unique_ptr<QTimer> timer_;
};

}  // namespace corvane

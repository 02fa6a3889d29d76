#include "world/real_world_clock.h"

#include <QTimer>

namespace corvane {

RealWorldClock::RealWorldClock() : timer_(std::make_unique<QTimer>()) {
  since_.start();
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer_.get(), &QTimer::timeout, [this] { fire(); });
}

RealWorldClock::~RealWorldClock() = default;

std::int64_t RealWorldClock::now_ms() const { return since_.elapsed(); }

void RealWorldClock::call_at(std::int64_t due_ms, std::function<void()> fn) {
  due_.emplace(std::make_pair(due_ms, made_++), std::move(fn));
  rearm();
}

void RealWorldClock::rearm() {
  if (due_.empty()) {
    timer_->stop();
    return;
  }
  const std::int64_t wait = due_.begin()->first.first - now_ms();
  timer_->start(static_cast<int>(wait < 0 ? 0 : wait > 86400000 ? 86400000 : wait));
}

// Runs every call that is due; a call may schedule more (even due now: those
// wait for the next turn of the loop, so a zero-delay chain cannot starve it).
void RealWorldClock::fire() {
  const std::int64_t now = now_ms();
  const std::uint64_t limit = made_;
  while (!due_.empty() && due_.begin()->first.first <= now && due_.begin()->first.second < limit) {
    auto fn = std::move(due_.begin()->second);
    due_.erase(due_.begin());
    fn();
  }
  rearm();
}

}  // namespace corvane

/*
 * Runs one-shot waits on box time. With no virtual clock, BoxTimer counts real time on its QTimer
 * in steps of at most INT_MAX milliseconds and keeps the remainder in real_left_ms_. With a
 * virtual clock, it books a call on that clock under its own key, which stop cancels.
 * single_shot_long chains QTimer shots the same way for long host waits.
 */
#include "runtime/box_timer.h"

#include <QPointer>

#include <algorithm>
#include <atomic>
#include <limits>

#include "runtime/workbench_core.h"

namespace corvane {
namespace {
std::uint64_t next_key() {
  static std::atomic<std::uint64_t> made{0};
  // Each timer gets its own key above VirtualClock::BOX_TIMER_KEYS, and the atomic counter keeps
  // keys distinct across threads.
  return VirtualClock::BOX_TIMER_KEYS + made++;
}
constexpr std::int64_t LONGEST_QTIMER_MS = std::numeric_limits<int>::max();
}  // namespace

void single_shot_long(std::int64_t ms, QObject* context, std::function<void()> fn) {
  if (ms <= LONGEST_QTIMER_MS) {
    QTimer::singleShot(static_cast<int>(ms), context, std::move(fn));
    return;
  }
  QTimer::singleShot(static_cast<int>(LONGEST_QTIMER_MS), context, [ms, context, fn = std::move(fn)]() mutable {
    // For ms = INT_MAX + 1000, this waits INT_MAX and then 1000.
    single_shot_long(ms - LONGEST_QTIMER_MS, context, std::move(fn));
  });
}

BoxTimer::BoxTimer(WorkbenchCore& core) : core_(core), key_(next_key()) {
  real_.setSingleShot(true);
  connect(&real_, &QTimer::timeout, this, [this] {
    // Another step starts while time is left; timeout is emitted only after the last step.
    if (real_left_ms_ > 0) start_real_step();
    else emit timeout();
  });
}

BoxTimer::~BoxTimer() { stop(); }

void BoxTimer::start(std::int64_t ms) {
  VirtualClock* clock = core_.virtual_clock();
  if (!clock) {
    real_left_ms_ = ms;
    start_real_step();
    return;
  }
  // A call already taken by the script thread may reach a timer gone since.
  QPointer<BoxTimer> self(this);
  clock->call_at(clock->shown_us() + std::int64_t{ms} * 1000, VirtualClock::Side::MAIN,
                 [self] {
                   if (self) emit self->timeout();
                 },
                 key_);
}

// A QTimer counts at most 24 days: a longer wait is taken in such steps.
void BoxTimer::start_real_step() {
  // A wait of 30 days (2,592,000,000 ms) runs a step of 2,147,483,647 ms and then one of
  // 444,516,353.
  const std::int64_t step = std::min(real_left_ms_, LONGEST_QTIMER_MS);
  real_left_ms_ -= step;
  real_.start(static_cast<int>(step));
}

void BoxTimer::stop() {
  // Zeroing the remainder keeps a stopped timer from starting another step.
  real_left_ms_ = 0;
  real_.stop();
  if (VirtualClock* clock = core_.virtual_clock()) clock->cancel(key_);
}

}  // namespace corvane

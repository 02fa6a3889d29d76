#include "runtime/box_timer.h"

#include <QPointer>

#include <atomic>

#include "runtime/workbench_core.h"

namespace corvane {
namespace {
std::uint64_t next_key() {
  static std::atomic<std::uint64_t> made{0};
  return VirtualClock::BOX_TIMER_KEYS + made++;
}
}  // namespace

BoxTimer::BoxTimer(WorkbenchCore& core) : core_(core), key_(next_key()) {
  real_.setSingleShot(true);
  connect(&real_, &QTimer::timeout, this, &BoxTimer::timeout);
}

BoxTimer::~BoxTimer() { stop(); }

void BoxTimer::start(int ms) {
  VirtualClock* clock = core_.virtual_clock();
  if (!clock) {
    real_.start(ms);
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

void BoxTimer::stop() {
  real_.stop();
  if (VirtualClock* clock = core_.virtual_clock()) clock->cancel(key_);
}

}  // namespace corvane

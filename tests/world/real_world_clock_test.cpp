/*
 * Checks that RealWorldClock runs calls by due time, ties in the order scheduled, only from the Qt
 * event loop, with calls scheduled inside a call deferred to a later turn.
 */
#include "world/real_world_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

// Spins the event loop, waiting up to 10 ms per turn, until done holds or ms milliseconds pass, so
// a stuck clock fails rather than hangs.
void pump_until(const std::function<bool()>& done, int ms = 2000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

TEST(RealWorldClock, RunsCallsByDueTimeThenByOrderMadeNeverInline) {
  RealWorldClock clock;
  std::string seen;
  const std::int64_t t0 = clock.now_ms();
  clock.call_at(t0 + 30, [&] { seen += 'c'; });
  clock.call_at(t0 + 10, [&] { seen += 'a'; });
  clock.call_at(t0 + 10, [&] { seen += 'b'; });
  clock.call_at(t0 - 5, [&] {
    seen += '0';
    // Scheduled from a call: runs later, even when due at once.
    clock.call_at(0, [&] { seen += '1'; });
  });
  EXPECT_EQ(seen, "");
  pump_until([&] { return seen.size() == 5; });
  EXPECT_EQ(seen, "01abc");
  EXPECT_GE(clock.now_ms() - t0, 30);
  EXPECT_EQ(clock.pending(), 0u);
}

}  // namespace
}  // namespace corvane

// The virtual clock's due calls: order, replacement, and what a busy script may take.
#include "runtime/virtual_clock.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using Side = VirtualClock::Side;

// Takes every call in turn, as waits would, and says when each ran.
std::string drain(VirtualClock& clock, std::string& ran) {
  VirtualClock::Due due;
  while (clock.take_next(false, &due)) {
    due.fn();
    ran += "@" + std::to_string(clock.now_us()) + " ";
  }
  return ran;
}

TEST(VirtualClock, CallsRunInTimeOrderThenInTheOrderMadeAcrossSides) {
  VirtualClock clock;
  clock.reset();
  clock.adopt(true);
  std::string ran;
  clock.call_at(300, Side::SCRIPT, [&] { ran += "c"; });
  clock.call_at(100, Side::WAIT, [&] { ran += "a"; });
  clock.call_at(200, Side::MAIN, [&] { ran += "b1"; });
  clock.call_at(200, Side::WAIT, [&] { ran += "b2"; });
  clock.call_at(200, Side::SCRIPT, [&] { ran += "b3"; });
  EXPECT_EQ(clock.next_due_us(), 100);
  EXPECT_EQ(drain(clock, ran), "a@100 b1@200 b2@200 b3@200 c@300 ");
  EXPECT_EQ(clock.next_due_us(), -1);
  clock.adopt(false);
}

TEST(VirtualClock, AKeyedCallIsReplacedOrCancelledAndTimeNeverGoesBack) {
  VirtualClock clock;
  clock.reset();
  clock.adopt(true);
  std::string ran;
  clock.call_at(500, Side::SCRIPT, [&] { ran += "old"; }, 7);
  clock.call_at(900, Side::SCRIPT, [&] { ran += "new"; }, 7);
  clock.call_at(600, Side::SCRIPT, [&] { ran += "gone"; }, 8);
  clock.cancel(8);
  clock.charge(1000);
  // Made for a moment already past: runs now, the clock stays at 1000.
  clock.call_at(10, Side::WAIT, [&] { ran += "late"; });
  EXPECT_EQ(drain(clock, ran), "late@1000 new@1000 ");  // still in the order they were due
  clock.adopt(false);
}

TEST(VirtualClock, ABusyScriptTakesOnlyDueScriptAndMainCalls) {
  VirtualClock clock;
  clock.reset();
  clock.adopt(true);
  clock.call_at(50, Side::WAIT, [] {});
  clock.call_at(100, Side::SCRIPT, [] {});
  VirtualClock::Due due;
  EXPECT_FALSE(clock.charge(60));  // a world call is due, but waits for the script to wait
  EXPECT_FALSE(clock.take_next(true, &due));
  EXPECT_TRUE(clock.charge(40));
  ASSERT_TRUE(clock.take_next(true, &due));
  EXPECT_EQ(due.at_us, 100);
  EXPECT_FALSE(clock.take_next(true, &due));
  EXPECT_EQ(clock.now_us(), 100);
  clock.adopt(false);
}

TEST(VirtualClock, OtherThreadsSeeOnlyTheShownTime) {
  VirtualClock clock;
  clock.reset();
  clock.adopt(true);
  clock.charge(5000);
  clock.adopt(false);  // now read as another thread would
  EXPECT_EQ(clock.now_us(), 0);
  clock.show(4200);
  EXPECT_EQ(clock.now_ms(), 4);
}

}  // namespace
}  // namespace corvane

// Calendar conversion, weekday, time formatting, the timer forms' delay and
// the box clock with an injected host clock.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <thread>

#include "runtime/box_clock.h"

namespace corvane {
namespace {

TEST(Calendar, ToSecondsAndBack) {
  struct Case {
    int y, mo, d, h, mi, s;
    std::uint32_t expect;
  };
  const Case cases[] = {
      {1970, 1, 1, 0, 0, 0, 0},
      {1970, 1, 1, 8, 0, 0, 28800},
      {2024, 2, 29, 0, 0, 0, 1709136000u + 28800},
      {2000, 3, 1, 0, 0, 0, 951868800u},
      {2099, 12, 31, 23, 59, 59, 4102444799u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    EXPECT_EQ(to_seconds(c.y, c.mo, c.d, c.h, c.mi, c.s), c.expect);
    CalendarTime t = from_seconds(c.expect);
    EXPECT_EQ(t.year, c.y);
    EXPECT_EQ(t.month, c.mo);
    EXPECT_EQ(t.day, c.d);
    EXPECT_EQ(t.hour, c.h);
    EXPECT_EQ(t.minute, c.mi);
    EXPECT_EQ(t.second, c.s);
  }
}

TEST(Calendar, InvalidMomentsConvertToZero) {
  EXPECT_EQ(to_seconds(2023, 2, 29, 0, 0, 0), 0u);  // not a leap year
  EXPECT_EQ(to_seconds(2100, 1, 1, 0, 0, 0), 0u);   // beyond 2099
  EXPECT_EQ(to_seconds(1969, 12, 31, 0, 0, 0), 0u);
  EXPECT_EQ(to_seconds(2024, 4, 31, 0, 0, 0), 0u);
  EXPECT_EQ(to_seconds(2024, 13, 1, 0, 0, 0), 0u);
  EXPECT_EQ(to_seconds(2024, 1, 1, 24, 0, 0), 0u);
  EXPECT_EQ(to_seconds(2024, 1, 1, 0, 60, 0), 0u);
  EXPECT_EQ(to_seconds(2024, 1, 1, 0, 0, 60), 0u);
  EXPECT_EQ(to_seconds(2024, 1, 0, 0, 0, 0), 0u);
  EXPECT_NE(to_seconds(2000, 2, 29, 0, 0, 0), 0u);  // divisible by 400
}

TEST(Calendar, WeekdayMatchesTheCalendarAcrossTheRange) {
  // Day 0 (1970-01-01) was a Thursday; walk every day and compare.
  for (std::uint32_t day = 0; day < 47482; day += 1) {
    CalendarTime t = from_seconds(day * 86400u);
    ASSERT_EQ(weekday(t.year, t.month, t.day), static_cast<int>((day + 4) % 7))
        << t.year << "-" << t.month << "-" << t.day;
  }
}

TEST(FormatTime, Conversions) {
  struct Case {
    const char* src;
    const char* expect;
  };
  const Case cases[] = {
      {"%Y-%0M-%0D %0h:%0m:%0s", "2024-03-05 07:08:09"},
      {"%Y-%M-%D %h:%m:%s", "2024-3-5 7:8:9"},
      {"%y", "24"},
      {"100%%", "100%"},
      {"%Q", "%Q"},
      {"%0Q", "%0Q"},
      {"%", "%"},
      {"ab%0", "ab%0"},
      {"%%Y", "%Y"},
      {"%0%Y", "%02024"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_time(c.src, 2024, 3, 5, 7, 8, 9), c.expect) << c.src;
  EXPECT_EQ(format_time("%0y", 2005, 1, 1, 0, 0, 0), "05");
}

TEST(FormatTime, NeverExceedsTwiceTheSourcePlusOne) {
  // Big numbers from a script's own object must not overrun the result.
  std::string out = format_time("%Y", 1234567890, 0, 0, 0, 0, 0);
  EXPECT_EQ(out, "12345");
  EXPECT_EQ(format_time("", 2024, 1, 1, 0, 0, 0), "");
}

TEST(TimerForms, DelayToNextMoment) {
  const std::uint32_t now = to_seconds(2024, 6, 1, 10, 15, 30);
  EXPECT_EQ(seconds_until(now, -1, 15, 40), 10u);
  EXPECT_EQ(seconds_until(now, -1, 15, 20), 3590u);
  EXPECT_EQ(seconds_until(now, -1, 15, 30), 3600u);  // equal is not after now
  EXPECT_EQ(seconds_until(now, 10, 15, 30), 86400u);
  EXPECT_EQ(seconds_until(now, 10, 15, 31), 1u);
  EXPECT_EQ(seconds_until(now, 0, 0, 0), 86400u - (10 * 3600 + 15 * 60 + 30));
}

TEST(BoxClock, RunsWithTheHostFromWhereItWasSet) {
  std::uint32_t host = 1000000;
  BoxClock clock([&] { return host; });
  EXPECT_EQ(clock.now(), 1000000u);
  clock.set(to_seconds(2024, 2, 29, 12, 0, 0));
  host += 75;
  CalendarTime t = from_seconds(clock.now());
  EXPECT_EQ(t.year, 2024);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.hour, 12);
  EXPECT_EQ(t.minute, 1);
  EXPECT_EQ(t.second, 15);
  clock.sync_to_host();
  EXPECT_EQ(clock.now(), host);
}

// The host time the calling thread's clock read last saw.
thread_local std::uint32_t t_host_seen = 0;

TEST(BoxClock, ReadersNeverMixTwoSettings) {
  std::atomic<std::uint32_t> host{1000};
  BoxClock clock([&] { return t_host_seen = host.load(); });
  clock.set(1100);
  // Every setting puts the box 100 s ahead of the host, so every reading is
  // the reader's host time plus 100 — unless it pairs halves of two settings.
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::uint32_t h = 1000; !done; h += 7) {
      host = h;
      clock.set(h + 100);
    }
  });
  int mixed = 0;
  QElapsedTimer elapsed;
  elapsed.start();
  for (int i = 0; i < 2000000 && elapsed.elapsed() < 500 && mixed == 0; ++i)
    if (clock.now() != t_host_seen + 100) ++mixed;
  done = true;
  writer.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace corvane

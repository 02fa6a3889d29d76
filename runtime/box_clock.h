// The box's calendar and clock. Times are "local seconds": seconds since
// 1970-01-01 00:00:00 of the box's own calendar (no zone, no daylight saving),
// as unsigned 32-bit numbers. The box sits eight hours east of UTC.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace corvane {

inline constexpr std::uint32_t BOX_ZONE_SECONDS = 28800;

struct CalendarTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};

// Local seconds of a moment, or 0 when it is not a valid moment of 1970..2099.
std::uint32_t to_seconds(int year, int month, int day, int hour, int minute, int second);
CalendarTime from_seconds(std::uint32_t s);
// 0 = Sunday .. 6 = Saturday, by the box's own formula.
int weekday(int year, int month, int day);
// The host's local time now in local seconds.
std::uint32_t host_local_seconds();

// Replaces %Y %M %D %h %m %s %y %% (a 0 after % pads to two digits) in `src`.
// The result never exceeds 2 * src.size() + 1 bytes; a longer expansion is cut.
std::string format_time(const std::string& src, int year, int month, int day, int hour, int minute, int second);

// Delay in seconds from local time `now` to the next moment with the given
// minute and second (hour < 0) or hour, minute and second. A moment equal to
// now counts as not after it.
std::uint32_t seconds_until(std::uint32_t now, int hour, int minute, int second);

// The box clock: host now + the offset the last setting made (modulo 2^32).
// Set by Box.setTime and put back to the host clock by Net.syncTime, both on
// the script thread, read by any thread: the one atomic offset means a reader
// never pairs halves of two settings.
class BoxClock {
 public:
  // `host_now` gives the host's local seconds; empty: the real host clock.
  explicit BoxClock(std::function<std::uint32_t()> host_now = {});

  std::uint32_t now() const;
  // Sets the clock to `box_seconds` as of the host's current time.
  void set(std::uint32_t box_seconds);
  // Runs with the host clock again.
  void sync_to_host();
  std::uint32_t host_now() const;

 private:
  std::function<std::uint32_t()> host_now_;
  std::atomic<std::uint32_t> offset_{0};
};

}  // namespace corvane

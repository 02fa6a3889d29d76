// The box's calendar arithmetic and its clock.
#include "runtime/box_clock.h"

#include <cstdio>
#include <ctime>

namespace corvane {
namespace {

bool leap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

int month_days(int y, int m) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

}  // namespace

// Returns 0 for any field out of range. The 2099 limit keeps the result within 32 bits, since
// 2099-12-31 23:59:59 is 4102444799.
std::uint32_t to_seconds(int year, int month, int day, int hour, int minute, int second) {
  if (year < 1970 || year > 2099 || month < 1 || month > 12 || day < 1 || day > month_days(year, month) ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return 0;
  std::uint32_t days = 0;
  for (int y = 1970; y < year; ++y) days += leap(y) ? 366 : 365;
  for (int m = 1; m < month; ++m) days += static_cast<std::uint32_t>(month_days(year, m));
  days += static_cast<std::uint32_t>(day - 1);
  // Example: 1970-01-02 00:00:01 has days = 1, giving 86400 + 1 = 86401.
  return days * 86400u + static_cast<std::uint32_t>(hour * 3600 + minute * 60 + second);
}

// Works as the inverse of to_seconds by subtracting whole years, then whole months, from the day
// count; 86401 gives 1970-01-02 00:00:01.
CalendarTime from_seconds(std::uint32_t s) {
  CalendarTime t;
  std::uint32_t days = s / 86400;
  std::uint32_t rest = s % 86400;
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  int y = 1970;
  for (;;) {
    std::uint32_t len = leap(y) ? 366 : 365;
    if (days < len) break;
    days -= len;
    ++y;
  }
  int m = 1;
  while (days >= static_cast<std::uint32_t>(month_days(y, m))) {
    days -= static_cast<std::uint32_t>(month_days(y, m));
    ++m;
  }
  t.year = y;
  t.month = m;
  t.day = static_cast<int>(days) + 1;
  return t;
}

int weekday(int year, int month, int day) {
  static const int T[13] = {0, 0, 3, 3, 6, 1, 4, 6, 2, 5, 0, 3, 5};
  int y = year % 100;
  if (year / 100 >= 20) y += 100;
  // A month outside 1..12 adds nothing instead of indexing the table, and the sum is then brought
  // into 0..6.
  int w = ((y + y / 4) % 7) + (month >= 1 && month <= 12 ? T[month] : 0) + day;
  if (y % 4 == 0 && (month == 1 || month == 2)) w -= 1;
  w %= 7;
  return w < 0 ? w + 7 : w;
}

std::uint32_t host_local_seconds() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // A leap second (tm_sec 60) is held at 59, because to_seconds returns 0 for seconds above 59.
  return to_seconds(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec > 59 ? 59 : tm.tm_sec);
}

std::string format_time(const std::string& src, int year, int month, int day, int hour, int minute, int second) {
  // The output is capped at twice the pattern's length plus one byte, and put drops anything past
  // that.
  const std::size_t limit = 2 * src.size() + 1;
  std::string out;
  out.reserve(limit);
  auto put = [&](const char* p, std::size_t n) {
    for (std::size_t i = 0; i < n && out.size() < limit; ++i) out.push_back(p[i]);
  };
  char num[32];
  std::size_t i = 0;
  while (i < src.size()) {
    char c = src[i];
    if (c != '%') {
      put(&c, 1);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool pad = j < src.size() && src[j] == '0';
    if (pad) ++j;
    if (j >= src.size()) {  // "%" or "%0" at the end is copied
      put(src.data() + i, j - i);
      break;
    }
    int value = 0;
    bool conversion = true;
    switch (src[j]) {
      case 'Y': value = year; break;
      case 'M': value = month; break;
      case 'D': value = day; break;
      case 'h': value = hour; break;
      case 'm': value = minute; break;
      case 's': value = second; break;
      case 'y': value = year % 100; break;
      default: conversion = false; break;
    }
    if (!conversion) {
      // "%%" gives one %, but "%0%" copies "%0" and then reads its % as the start of the next
      // directive.
      if (!pad && src[j] == '%') {
        put("%", 1);
        i = j + 1;
        continue;
      }
      // Not a conversion: copy "%" or "%0" and treat the next character as text.
      put(src.data() + i, j - i);
      i = j;
      continue;
    }
    // With the 0 flag a value gets at least two digits: "%0h:%0m" at 9:05 gives "09:05".
    int n = std::snprintf(num, sizeof num, pad ? "%02d" : "%d", value);
    put(num, static_cast<std::size_t>(n));
    i = j + 1;
  }
  return out;
}

std::uint32_t seconds_until(std::uint32_t now, int hour, int minute, int second) {
  std::uint32_t day_start = now - now % 86400;
  std::int64_t target;
  std::int64_t period;
  // A negative hour asks for the next minute:second of the current hour rather than a time of the
  // day.
  if (hour < 0) {
    std::uint32_t hour_start = now - now % 3600;
    target = static_cast<std::int64_t>(hour_start) + minute * 60 + second;
    period = 3600;
  } else {
    target = static_cast<std::int64_t>(day_start) + hour * 3600 + minute * 60 + second;
    period = 86400;
  }
  std::int64_t delay = target - static_cast<std::int64_t>(now);
  // A target at or before now moves one period ahead: at 10:00:00, a target of 9:30:00 gives -1800
  // + 86400 = 84600 seconds.
  if (delay <= 0) delay += period;
  return static_cast<std::uint32_t>(delay);
}

// The box clock starts out equal to the host clock.
BoxClock::BoxClock(std::function<std::uint32_t()> host_now) : host_now_(std::move(host_now)) { sync_to_host(); }

// Without a supplied host clock, the host's local time is used.
std::uint32_t BoxClock::host_now() const { return host_now_ ? host_now_() : host_local_seconds(); }

std::uint32_t BoxClock::now() const { return host_now() + offset_.load(); }

// Unsigned arithmetic wraps: at host 1000, set(400) stores 2^32 - 600, and now() then wraps back
// to 400, reaching 410 ten host seconds later.
void BoxClock::set(std::uint32_t box_seconds) { offset_ = box_seconds - host_now(); }

void BoxClock::sync_to_host() { offset_ = 0; }

}  // namespace corvane

// Date: time objects of the box clock, of timestamps and of calendar fields.
#include "runtime/box_clock.h"
#include "runtime/modules.h"
#include "runtime/script_host.h"
#include "runtime/workbench_core.h"

namespace corvane {
namespace {

int number_property(Engine* e, Value o, const char* name) {
  Value v = get_property(e, o, name);
  return is_number(v) ? get_int(v) : 0;
}

// time.format(src): the fields are read from `this` at the time of the call.
void time_format(Engine* e) {
  Value src;
  if (!check_arg(e, 0, "src", TYPE_STRING, &src)) return;
  std::size_t n = 0;
  const char* p = get_string(e, &src, &n);
  Value self = get_this(e);
  std::string out = format_time(std::string(p, n), number_property(e, self, "year"), number_property(e, self, "month"),
                                number_property(e, self, "day"), number_property(e, self, "hour"),
                                number_property(e, self, "minute"), number_property(e, self, "second"));
  set_return(e, make_string(e, out));
}

Value build(Engine* e, int year, int month, int day, int hour, int minute, int second, std::uint32_t local) {
  Value o = make_object(e);
  add_root(e, &o);
  set_property(e, o, "year", make_number(year));
  set_property(e, o, "month", make_number(month));
  set_property(e, o, "day", make_number(day));
  set_property(e, o, "hour", make_number(hour));
  set_property(e, o, "minute", make_number(minute));
  set_property(e, o, "second", make_number(second));
  set_property(e, o, "week", make_number(weekday(year, month, day)));
  set_property(e, o, "timestamp", make_number(static_cast<std::uint32_t>(local - BOX_ZONE_SECONDS)));
  set_method(e, o, "format", time_format);
  remove_root(e, &o);
  return o;
}

// The box's time object from calendar fields: the fields are cut to their
// widths (year 16 bits, the rest 8) and the cut fields give `week` and the
// local seconds (0 when not a valid moment); `timestamp` = local - 28800.
Value make_time_object(Engine* e, int year, int month, int day, int hour, int minute, int second) {
  year &= 0xffff;
  month &= 0xff;
  day &= 0xff;
  hour &= 0xff;
  minute &= 0xff;
  second &= 0xff;
  return build(e, year, month, day, hour, minute, second, to_seconds(year, month, day, hour, minute, second));
}

// A time object of local seconds `local`.
Value make_time_object(Engine* e, std::uint32_t local) {
  CalendarTime t = from_seconds(local);
  return build(e, t.year, t.month, t.day, t.hour, t.minute, t.second, local);
}

void date_now(Engine* e) { set_return(e, make_number(run_context(e)->core->box_clock().now())); }

}  // namespace

void calendar_args(Engine* e, int f[6]) {
  static const int defaults[6] = {2000, 1, 1, 0, 0, 0};
  for (int i = 0; i < 6; ++i) f[i] = get_int_arg(e, i, defaults[i]);
}

void create_time_object(Engine* e) {
  const int n = arg_count(e);
  const Value first = get_arg(e, 0);
  if (n == 0 || !is_number(first)) {
    set_return(e, make_time_object(e, run_context(e)->core->box_clock().now()));
  } else if (n == 1) {
    set_return(e, make_time_object(e, get_uint(first) + BOX_ZONE_SECONDS));
  } else {
    int f[6];
    calendar_args(e, f);
    set_return(e, make_time_object(e, f[0], f[1], f[2], f[3], f[4], f[5]));
  }
}

void register_date(Engine* e, Value global) {
  Value m = make_module_object(e, {{"create", create_time_object}, {"now", date_now}});
  set_property(e, global, "Date", m);
}

}  // namespace corvane

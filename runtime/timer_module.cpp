// Timer: one-shot timers of the main thread that come back as TIMER_OUT.
#include "runtime/modules.h"
#include "runtime/script_host.h"
#include "runtime/timer_forms.h"
#include "runtime/workbench_core.h"

namespace corvane {

// An hour of -1 means no hour was given, so only minute and second are checked: (-1, 5, 0) passes,
// while (24, 0, 0) fails as an hour.
bool check_clock_fields(Engine* e, int hour, int minute, int second) {
  if (hour != -1 && (hour < 0 || hour > 23)) {
    set_error(e, BAD_ARGUMENTS, "invalid hour.");
    return false;
  }
  if (minute < 0 || minute > 59) {
    set_error(e, BAD_ARGUMENTS, "invalid minute.");
    return false;
  }
  if (second < 0 || second > 59) {
    set_error(e, BAD_ARGUMENTS, "invalid second.");
    return false;
  }
  return true;
}

bool read_clock_form(Engine* e, int first, int count, std::uint32_t now, std::uint32_t* seconds) {
  // Names are indexed by absolute argument position: with first 1 and count 3, arguments 1..3 are
  // checked as "param 2".."param 4".
  static const char* const names[] = {"param 1", "param 2", "param 3", "param 4"};
  Value v[3];
  for (int i = 0; i < count; ++i)
    if (!check_arg(e, first + i, names[first + i], TYPE_NUMBER, &v[i])) return false;
  int hour = count == 3 ? get_int(v[0]) : -1;
  // Minute and second are always the last two values of the form: count 2 reads v[0] and v[1], and
  // count 3 reads v[1] and v[2].
  int minute = get_int(v[count - 2]);
  int second = get_int(v[count - 1]);
  // -1 marks "no hour", so a given hour of -1 must still fail as an hour.
  if (count == 3 && hour == -1) hour = -2;
  if (!check_clock_fields(e, hour, minute, second)) return false;
  *seconds = seconds_until(now, count == 3 ? hour : -1, minute, second);
  return true;
}

namespace {

void timer_start(Engine* e) {
  RunContext* ctx = run_context(e);
  Value id, first;
  if (!check_arg(e, 0, "id", TYPE_NUMBER, &id) || !check_arg(e, 1, "param 2", TYPE_NUMBER, &first)) return;
  int n = arg_count(e);
  std::int64_t ms;
  // Two arguments give a delay in milliseconds. Three give minute:second, and four or more give
  // hour:minute:second, with any extra arguments ignored.
  if (n < 3) {
    ms = get_int(first);
    if (ms <= 0) {
      set_error(e, BAD_ARGUMENTS, "invalid delay.");
      return;
    }
  } else {
    std::uint32_t seconds;
    if (!read_clock_form(e, 1, n >= 4 ? 3 : 2, ctx->core->box_clock().now(), &seconds)) return;
    // Widened before multiplying, so a long wait in seconds cannot overflow 32 bits.
    ms = static_cast<std::int64_t>(seconds) * 1000;
  }
  // Only the low 16 bits of the id count, so ids 1 and 65537 name the same timer. stop masks the
  // same way, so the two always match.
  ctx->core->start_script_timer(get_int(id) & 0xffff, ms, ctx->run_id);
}

void timer_stop(Engine* e) {
  RunContext* ctx = run_context(e);
  Value id;
  if (!check_arg(e, 0, "id", TYPE_NUMBER, &id)) return;
  ctx->core->stop_script_timer(get_int(id) & 0xffff, ctx->run_id);
}

}  // namespace

void register_timer(Engine* e, Value global) {
  Value m = make_module_object(e, {{"start", timer_start}, {"stop", timer_stop}});
  set_property(e, global, "Timer", m);
}

}  // namespace corvane

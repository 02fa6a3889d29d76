// Box: identity, the box clock, and power commands that only reach the log.
#include <string>

#include "runtime/modules.h"
#include "runtime/script_host.h"
#include "runtime/timer_forms.h"
#include "runtime/workbench_core.h"

namespace corvane {
namespace {

WorkbenchCore* core_of(Engine* e) { return run_context(e)->core; }

void box_ver(Engine* e) { set_return(e, make_number(11)); }

void box_sn(Engine* e) { set_return(e, make_string(e, core_of(e)->script_serial_number())); }

void box_model(Engine* e) {
  std::string sn = core_of(e)->script_serial_number();
  // The model is the serial number's first four bytes when the fifth is '0', else its first five:
  // "QX07000001" gives "QX07" and "QX071..." gives "QX071". A serial of five bytes or fewer comes
  // back whole, as substr stops at its end.
  std::size_t n = sn.size() > 4 && sn[4] == '0' ? 4 : 5;
  set_return(e, make_string(e, sn.substr(0, n)));
}

void box_imsi(Engine* e) { set_return(e, make_string(e, "000000000000000")); }
void box_imei(Engine* e) { set_return(e, make_string(e, "000000000000000")); }
void box_ccid(Engine* e) { set_return(e, make_string(e, "00000000000000000000")); }
void box_last_error(Engine* e) { set_return(e, make_string(e, "")); }
void box_last_error_time(Engine* e) { set_return(e, make_number(0)); }

// Power commands only post a line to the log and set no return value.
void box_reset(Engine*) { post_log_text("reset\r\n"); }
void box_powerdown(Engine*) { post_log_text("powerdown\r\n"); }
void box_set_over_reboot(Engine*) { post_log_text("set reboot\r\n"); }

void box_standby(Engine* e) {
  Value first;
  if (!check_arg(e, 0, "param 1", TYPE_NUMBER, &first)) return;
  int n = arg_count(e);
  // A single number argument is a delay in seconds and must be positive; with more arguments they
  // are read as a clock form instead.
  if (n == 1) {
    if (get_int(first) <= 0) {
      set_error(e, BAD_ARGUMENTS, "invalid second.");
      return;
    }
  } else {
    // The delay is worked out as the box does, and then not used.
    std::uint32_t seconds;
    // Three or more arguments are read as three clock fields and two as two; a false result
    // returns before anything is logged.
    if (!read_clock_form(e, 0, n >= 3 ? 3 : 2, core_of(e)->box_clock().now(), &seconds)) return;
  }
  post_log_text("standby\r\n");
}

void box_set_time(Engine* e) {
  int f[6];
  // Missing fields default to 2000-01-01 00:00:00. Because to_seconds gives 0 for an invalid
  // moment, such a date sets the box clock to 1970-01-01 00:00:00; the script gets 0 either way.
  calendar_args(e, f);
  core_of(e)->box_clock().set(to_seconds(f[0], f[1], f[2], f[3], f[4], f[5]));
  set_return(e, make_number(0));
}

}  // namespace

void register_box(Engine* e, Value global) {
  Value m = make_module_object(e,
                               {{"ver", box_ver}, {"model", box_model}, {"sn", box_sn}, {"imsi", box_imsi},
                                {"imei", box_imei}, {"ccid", box_ccid}, {"reset", box_reset}, {"standby", box_standby},
                                {"powerdown", box_powerdown}, {"getTime", create_time_object}, {"setTime", box_set_time},
                                {"lastError", box_last_error}, {"lastErrorTime", box_last_error_time},
                                {"setOverReboot", box_set_over_reboot}});
  set_property(e, global, "Box", m);
}

}  // namespace corvane

// Registration functions of the device modules served by the runtime core.
// Each takes the engine and the global object and reaches its run through
// run_context(e).
#pragma once

#include <cstdint>

#include "engine/api.h"

namespace corvane {

void register_box(Engine* e, Value global);
void register_event(Engine* e, Value global);
void register_timer(Engine* e, Value global);
void register_math(Engine* e, Value global);
void register_date(Engine* e, Value global);
void register_gpio(Engine* e, Value global);
void register_adc(Engine* e, Value global);
void register_sms(Engine* e, Value global);
void register_reg(Engine* e, Value global);

// Date.create and Box.getTime: a time object of the box clock (no number
// argument), of a timestamp (one) or of calendar fields (more; see
// calendar_args).
void create_time_object(Engine* e);
// Year, month, day, hour, minute, second from optional number arguments;
// missing ones are 2000-01-01 00:00:00.
void calendar_args(Engine* e, int f[6]);

}  // namespace corvane

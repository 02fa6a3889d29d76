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

// A failing module function still leaves undefined as its result. Only after
// the arguments are read: set_return drops them from the stack.
inline void return_undefined(Engine* e) { set_return(e, make_undefined()); }

// The box's time object from calendar fields: the fields are cut to their
// widths (year 16 bits, the rest 8) and the cut fields give `week` and the
// local seconds (0 when not a valid moment); `timestamp` = local - 28800.
Value make_time_object(Engine* e, int year, int month, int day, int hour, int minute, int second);
// A time object of local seconds `local`.
Value make_time_object(Engine* e, std::uint32_t local);

}  // namespace corvane

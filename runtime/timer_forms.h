// The minute:second and hour:minute:second forms shared by Timer.start and
// Box.standby.
#pragma once

#include <cstdint>

#include "engine/api.h"
#include "runtime/box_clock.h"

namespace corvane {

// Checks hour (unless -1), minute and second in that order; BAD_ARGUMENTS
// "invalid hour." / "invalid minute." / "invalid second." on failure.
bool check_clock_fields(Engine* e, int hour, int minute, int second);
// Reads `count` (2: minute, second; 3: hour, minute, second) required number
// arguments from index `first` ("param N" names), checks them and gives the
// seconds from `now` to the next such moment.
bool read_clock_form(Engine* e, int first, int count, std::uint32_t now, std::uint32_t* seconds);

}  // namespace corvane

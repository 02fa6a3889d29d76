// Lines for the user beside the box's log (where a virtual port's other end
// is, ...): on standard error, or where a front end shows them instead (the
// debug adapter's Debug Console, whose user never sees its standard error).
#pragma once

#include <functional>
#include <string>

namespace corvane {

void notify_user(const std::string& line);
// Null: standard error again.
void set_user_notice_sink(std::function<void(const std::string& line)> sink);

}  // namespace corvane

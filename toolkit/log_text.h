// The log control's view of raw bytes: tab, LF, CR and 32..126 as they are,
// every other byte as a backslash and two upper-case hex digits. Shared by
// the runtime's log and corvane-run's own plain runs, which must agree byte
// for byte.
#pragma once

#include <cstddef>
#include <string>

namespace corvane {

std::string escape_log_text(const char* bytes, std::size_t length);
// The same, appended to `out`.
void append_escaped_log_text(std::string* out, const char* bytes, std::size_t length);

}  // namespace corvane

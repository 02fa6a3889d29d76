/*
 * Keeps one replaceable sink for lines meant for the user: when it is set, notify_user hands each
 * line to it, and otherwise writes the line to standard error and flushes.
 */
#include "cli/user_notice.h"

#include <cstdio>

namespace corvane {

namespace {
std::function<void(const std::string&)>& sink() {
  static std::function<void(const std::string&)> s;
  return s;
}
}  // namespace

void notify_user(const std::string& line) {
  if (sink()) {
    sink()(line);
    return;
  }
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void set_user_notice_sink(std::function<void(const std::string&)> s) { sink() = std::move(s); }

}  // namespace corvane

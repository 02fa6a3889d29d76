// Strict reading of world files: every value is checked where it is read,
// and the first thing wrong stops the load with the line it is on.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace corvane::world_yaml {

// Thrown at the first fault; the loader turns it into "FILE:LINE: what".
struct Fault {
  int line;
  std::string what;
};

inline int line_of(const YAML::Node& n) { return n.Mark().line + 1; }
[[noreturn]] void fail(const YAML::Node& n, std::string what);

std::string text(const YAML::Node& n, const std::string& what);
std::int64_t integer(const YAML::Node& n, const std::string& what, std::int64_t lo, std::int64_t hi);
double number(const YAML::Node& n, const std::string& what);
bool flag(const YAML::Node& n, const std::string& what);
// "250ms", "2s", "1.5s", "5min", "1h" in ms.
std::int64_t duration_ms(const YAML::Node& n, const std::string& what);
// The same for a text; -1 when malformed.
std::int64_t parse_duration_ms(const std::string& text);

// Calls `each(key, value)` for every entry of mapping `n` (named `where` in
// messages), refusing keys that are not in `allowed`.
void for_each(const YAML::Node& n, const std::string& where, std::initializer_list<const char*> allowed,
              const std::function<void(const std::string& key, const YAML::Node& value)>& each);

}  // namespace corvane::world_yaml

// Strict reading of world files: every value is checked where it is read,
// and the first thing wrong stops the load with the line it is on.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>

#include "world/strict_yaml.h"

namespace corvane::world_yaml {

using strict_yaml::Fault;
using strict_yaml::fail;
using strict_yaml::for_each_key;
using strict_yaml::hex_bytes;
using strict_yaml::line_of;

std::string text(const YAML::Node& n, const std::string& what);
std::int64_t integer(const YAML::Node& n, const std::string& what, std::int64_t lo, std::int64_t hi);
double number(const YAML::Node& n, const std::string& what);
bool flag(const YAML::Node& n, const std::string& what);
// "250ms", "2s", "1.5s", "5min", "1h" in ms.
std::int64_t duration_ms(const YAML::Node& n, const std::string& what);
// The same for a text; -1 when malformed.
std::int64_t parse_duration_ms(const std::string& text);

}  // namespace corvane::world_yaml

/*
 * Reads single values from world-file nodes. Each reader either returns a checked value or calls
 * fail with the node and a message naming what was wanted. A node that is not a scalar is read as
 * empty text, which every reader rejects.
 */
#include "world/world_yaml.h"

#include <charconv>
#include <cmath>

namespace corvane::world_yaml {

std::string text(const YAML::Node& n, const std::string& what) {
  if (!n.IsScalar()) fail(n, what + " wants a text");
  return n.Scalar();
}

std::int64_t integer(const YAML::Node& n, const std::string& what, std::int64_t lo, std::int64_t hi) {
  const std::string s = n.IsScalar() ? n.Scalar() : std::string();
  std::int64_t v = 0;
  // "0x1F" is parsed in base 16 after the prefix; a bare "0x" is parsed in base 10 and fails on
  // the 'x'.
  const bool hex = s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
  const char* begin = s.data() + (hex ? 2 : 0);
  auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v, hex ? 16 : 10);
  // The whole text must be used, so "12abc" fails; lo and hi are both allowed.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || v < lo || v > hi)
    fail(n, what + " wants a whole number from " + std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

double number(const YAML::Node& n, const std::string& what) {
  const std::string s = n.IsScalar() ? n.Scalar() : std::string();
  double v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // from_chars accepts "inf" and "nan", so the finiteness check is what rejects them.
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
    fail(n, what + " wants a number");
  return v;
}

bool flag(const YAML::Node& n, const std::string& what) {
  const std::string s = n.IsScalar() ? n.Scalar() : std::string();
  if (s == "true" || s == "yes" || s == "on" || s == "1") return true;
  if (s == "false" || s == "no" || s == "off" || s == "0") return false;
  fail(n, what + " wants true or false");
}

std::int64_t parse_duration_ms(const std::string& t) {
  std::size_t i = 0;
  while (i < t.size() && ((t[i] >= '0' && t[i] <= '9') || t[i] == '.')) ++i;
  double v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + i, v);
  if (i == 0 || ec != std::errc() || end != t.data() + i) return -1;
  const std::string unit = t.substr(i);
  // The unit must match exactly; a bare "20" has an empty unit and is rejected. For "1.5s": v =
  // 1.5 and scale = 1000, giving 1500.
  double scale = unit == "ms" ? 1 : unit == "s" ? 1000 : unit == "min" ? 60000 : unit == "h" ? 3600000 : -1;
  if (scale < 0) return -1;
  const double ms = v * scale;
  // Anything over 366 days is refused; the rest rounds to the nearest ms, so "0.4ms" gives 0.
  return ms > 366.0 * 86400000 ? -1 : static_cast<std::int64_t>(std::llround(ms));
}

std::int64_t duration_ms(const YAML::Node& n, const std::string& what) {
  const std::int64_t ms = n.IsScalar() ? parse_duration_ms(n.Scalar()) : -1;
  if (ms < 0) fail(n, what + " wants a duration such as 20ms, 1.5s, 5min or 1h");
  return ms;
}

}  // namespace corvane::world_yaml

/*
 * Builds InputSignal values from a world file's inputs section and evaluates them over box time.
 * read checks the label and takes exactly one signal kind, plus optional noise for analog inputs.
 * It fills the shared fields a, b, period_ms, points, repeat, high_ms and delay_ms, whose meaning
 * depends on the kind. value_at and sample give analog values, while level_at and next_edge_after
 * describe digital pulses for the world to schedule. CSV rows become the same (time, value) points
 * that steps uses.
 */
#include "world/input_signal.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <numbers>
#include <regex>

#include "world/seeded_draw.h"
#include "world/world_yaml.h"

namespace corvane {
namespace {

using namespace world_yaml;

// "seconds,value" lines; a first line that is not numbers is a header.
std::vector<std::pair<std::int64_t, double>> read_csv(const YAML::Node& at, const std::string& path) {
  std::ifstream in(path);
  if (!in) fail(at, "cannot read " + path);
  std::vector<std::pair<std::int64_t, double>> points;
  std::string line;
  // n counts every line, blank ones included, so error messages give the file's own line numbers.
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    // Either ',' or ';' separates the two numbers; the first one found splits the line.
    const auto comma = line.find_first_of(",;");
    double t = 0, v = 0;
    bool ok = comma != std::string::npos;
    if (ok) {
      auto r1 = std::from_chars(line.data(), line.data() + comma, t);
      auto r2 = std::from_chars(line.data() + comma + 1, line.data() + line.size(), v);
      // Each number must fill its whole side: "1.5,20x" and "1.5, 20" both fail, because
      // from_chars stops before the end or at the space.
      ok = r1.ec == std::errc() && r1.ptr == line.data() + comma && r2.ec == std::errc() && r2.ptr == line.data() + line.size();
    }
    // Only the first line may fail to parse, and it is then skipped as a header; a later bad line
    // is an error.
    if (!ok && n == 1) continue;
    if (!ok) fail(at, path + ":" + std::to_string(n) + ": wants \"seconds,value\"");
    // Seconds become rounded milliseconds (2.0006 gives 2001), so two times that round to the same
    // millisecond count as not rising.
    const auto ms = static_cast<std::int64_t>(std::llround(t * 1000));
    if (!points.empty() && ms <= points.back().first) fail(at, path + ":" + std::to_string(n) + ": times must rise");
    points.emplace_back(ms, v);
  }
  if (points.empty()) fail(at, path + " holds no \"seconds,value\" lines");
  return points;
}

}  // namespace

InputSignal InputSignal::read(const std::string& label, const YAML::Node& value, const std::string& dir) {
  InputSignal s;
  s.label = label;
  static const std::regex name("(ADC|IN)([1-4])");
  std::smatch m;
  if (!std::regex_match(label, m, name)) fail(value, "inputs: \"" + label + "\" is not ADC1..ADC4 or IN1..IN4");
  s.analog = m[1] == "ADC";
  // ADC keeps its number (ADC3 gives 3), while IN becomes 0-based (IN3 gives 2).
  s.index = std::stoi(m[2]) - (s.analog ? 0 : 1);
  // A bare number on an ADC is a constant with no noise.
  if (s.analog && value.IsScalar()) {
    s.a = number(value, label);
    return s;
  }
  const char* allowed_analog[] = {"constant", "sine", "ramp", "steps", "csv"};
  const char* wants = s.analog ? " wants one of constant, sine, ramp, steps, csv" : " wants pulses";
  if (!value.IsMap()) fail(value, label + wants);
  // One signal, and beside an analog one its noise.
  YAML::Node kind_key, v;
  bool have_kind = false;
  // noise may appear anywhere among the keys; a second key that is not noise fails.
  for (auto it = value.begin(); it != value.end(); ++it) {
    const std::string key = it->first.as<std::string>();
    if (s.analog && key == "noise") {
      s.noise = number(it->second, "noise");
      if (s.noise < 0) fail(it->second, "noise wants a number of 0 or more");
      continue;
    }
    if (have_kind) fail(it->first, label + wants + ", one of them");
    have_kind = true;
    kind_key = it->first;
    v = it->second;
  }
  if (!have_kind) fail(value, label + wants);
  const std::string kind = kind_key.as<std::string>();
  bool known = !s.analog && kind == "pulses";
  for (const char* k : allowed_analog) known = known || (s.analog && kind == k);
  if (!known) fail(kind_key, label + ": unknown signal \"" + kind + "\"" + (s.analog ? " (known: constant, sine, ramp, steps, csv)" : " (known: pulses)"));
  // constant leaves kind at its default, CONSTANT.
  if (kind == "constant") {
    s.a = number(v, "constant");
  } else if (kind == "sine") {
    s.kind = SINE;
    // A sine without a period key repeats every 60 s.
    s.period_ms = 60000;
    for_each_key(v, "sine", {"mid", "amplitude", "period"}, [&](const std::string& k, const YAML::Node& x) {
      if (k == "mid") s.a = number(x, k);
      else if (k == "amplitude") s.b = number(x, k);
      else s.period_ms = duration_ms(x, k);
    });
    if (s.period_ms <= 0) fail(v, "sine: period must be longer than 0");
  } else if (kind == "ramp") {
    s.kind = RAMP;
    for_each_key(v, "ramp", {"from", "to", "over", "repeat"}, [&](const std::string& k, const YAML::Node& x) {
      if (k == "from") s.a = number(x, k);
      else if (k == "to") s.b = number(x, k);
      else if (k == "over") s.period_ms = duration_ms(x, k);
      else s.repeat = flag(x, k);
    });
    if (s.period_ms <= 0) fail(v, "ramp wants over: a duration longer than 0");
  } else if (kind == "steps") {
    s.kind = STEPS;
    std::int64_t every = 0;
    YAML::Node values;
    for_each_key(v, "steps", {"every", "values", "repeat"}, [&](const std::string& k, const YAML::Node& x) {
      if (k == "every") every = duration_ms(x, k);
      else if (k == "values") values = x;
      else s.repeat = flag(x, k);
    });
    if (every <= 0) fail(v, "steps wants every: a duration longer than 0");
    if (!values.IsSequence() || values.size() == 0) fail(v, "steps wants values: a list of numbers");
    // Step i starts at every * i: every 2 s with values [1, 5, 3] gives points at 0, 2000 and 4000
    // ms, and a period of 6000.
    for (std::size_t i = 0; i < values.size(); ++i) s.points.emplace_back(every * static_cast<std::int64_t>(i), number(values[i], "values"));
    s.period_ms = every * static_cast<std::int64_t>(values.size());
  } else if (kind == "csv") {
    s.kind = STEPS;
    std::string file;
    for_each_key(v, "csv", {"file", "repeat"}, [&](const std::string& k, const YAML::Node& x) {
      if (k == "file") file = text(x, k);
      else s.repeat = flag(x, k);
    });
    if (file.empty()) fail(v, "csv wants file: a path");
    // Absolute paths are used as given; others are taken relative to dir.
    s.points = read_csv(v, file.front() == '/' ? file : dir + "/" + file);
    // Repeats after the last point has held as long as the step before it.
    const std::int64_t last = s.points.back().first;
    // Points at 0, 1000 and 3000 ms give a period of 3000 + 2000 = 5000; a single point at 500
    // gives 1500.
    s.period_ms = last + (s.points.size() > 1 ? last - s.points[s.points.size() - 2].first : 1000);
  } else {
    s.kind = PULSES;
    std::int64_t low = 0;
    for_each_key(v, "pulses", {"high", "low", "delay"}, [&](const std::string& k, const YAML::Node& x) {
      if (k == "high") s.high_ms = duration_ms(x, k);
      else if (k == "low") low = duration_ms(x, k);
      else s.delay_ms = duration_ms(x, k);
    });
    if (s.high_ms <= 0 || low <= 0) fail(v, "pulses want high: and low: durations longer than 0");
    s.period_ms = s.high_ms + low;
  }
  return s;
}

double InputSignal::value_at(std::int64_t t) const {
  switch (kind) {
    case CONSTANT: return a;
    // At t = 15000 with period 60000, mid 10 and amplitude 2, the value is 10 + 2 sin(pi/2) = 12.
    case SINE: return a + b * std::sin(2 * std::numbers::pi * static_cast<double>(t % period_ms) / static_cast<double>(period_ms));
    case RAMP: {
      // Without repeat, the ramp holds at b after period_ms; with repeat, it jumps back to a at
      // each period.
      const std::int64_t in = repeat ? t % period_ms : std::min(t, period_ms);
      return a + (b - a) * static_cast<double>(in) / static_cast<double>(period_ms);
    }
    case STEPS: {
      // Takes the last point whose start has passed. Before the first point (a CSV starting after
      // 0), the first value holds; without repeat, the final value holds for good.
      const std::int64_t in = repeat ? t % period_ms : t;
      double v = points.front().second;
      for (const auto& [from, value] : points)
        if (from <= in) v = value;
      return v;
    }
    case PULSES: return level_at(t);
  }
  return 0;
}

double InputSignal::sample(std::int64_t t, std::mt19937_64& random) const {
  const double v = value_at(t);
  // With noise 0 nothing is drawn, so the random stream advances only for noisy inputs.
  return noise > 0 ? v + draw_between(random, -noise, noise) : v;
}

int InputSignal::level_at(std::int64_t t) const {
  if (t < delay_ms) return 0;
  // High for the first high_ms of each period after the delay. With delay 1000, high 200 and low
  // 800, the level is 1 at 1000..1199 and 0 at 1200..1999.
  return (t - delay_ms) % period_ms < high_ms ? 1 : 0;
}

std::int64_t InputSignal::next_edge_after(std::int64_t t) const {
  if (t < delay_ms) return delay_ms;
  // rise is the start of the period holding t. In the same example, t = 1100 gives rise 1000 and
  // next edge 1200, while t = 1500 gives 2000.
  const std::int64_t rise = delay_ms + (t - delay_ms) / period_ms * period_ms;
  return t < rise + high_ms ? rise + high_ms : rise + period_ms;
}

}  // namespace corvane

// Input signals sampled at chosen box times: each kind's value (or level and
// next edge) where it starts, turns and repeats.
#include "world/input_signal.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <fstream>

#include <unistd.h>

#include "world/world_yaml.h"

namespace corvane {
namespace {

// Parses the YAML text and reads it as the signal for line `label`; a relative csv file name is
// looked up in `dir`, as the CSV cases show with level.csv written there.
InputSignal signal(const std::string& label, const std::string& yaml, const std::string& dir = ".") {
  return InputSignal::read(label, YAML::Load(yaml), dir);
}

TEST(InputSignal, AnalogValuesAtChosenTimes) {
  // Named by process id so parallel test processes do not share or delete each other's CSV.
  const auto dir = std::filesystem::temp_directory_path() / ("corvane-signal-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // Points (0, 1), (2, 5), (3.5, 7). Repeating, the last point holds as long as the gap before it,
  // 1.5 s, making a 5 s cycle: 4999 ms still reads 7, 5000 wraps to 1, and 7100 is 2100 into the
  // cycle, past 2 s, so 5.
  std::ofstream(dir / "level.csv") << "seconds,value\r\n0,1\r\n2,5\r\n\r\n3.5;7\r\n";

  struct Case {
    const char* yaml;
    std::vector<std::pair<std::int64_t, double>> samples;  // box ms, value
  };
  // Worked values: the sine is a quarter period in at 15 s, mid + amplitude = 3.5, and again at 75
  // s; the falling ramp reads 10 - 9 = 1 at 9 s and restarts at 10; steps take index t / 1000,
  // held on the last value, or taken modulo 3 when repeating, so 3000 ms gives 1 again.
  const Case cases[] = {
      {"2.5", {{0, 2.5}, {86400000, 2.5}}},
      {"{constant: -1.25}", {{0, -1.25}, {5000, -1.25}}},
      {"{sine: {mid: 2.5, amplitude: 1.0, period: 60s}}",
       {{0, 2.5}, {15000, 3.5}, {30000, 2.5}, {45000, 1.5}, {75000, 3.5}}},
      {"{ramp: {from: 0, to: 10, over: 10s}}", {{0, 0}, {2500, 2.5}, {10000, 10}, {20000, 10}}},
      {"{ramp: {from: 10, to: 0, over: 10s, repeat: true}}", {{0, 10}, {9000, 1}, {10000, 10}, {15000, 5}}},
      {"{steps: {every: 1s, values: [1, 2, 3]}}", {{0, 1}, {999, 1}, {1000, 2}, {2500, 3}, {5000, 3}}},
      {"{steps: {every: 1s, values: [1, 2, 3], repeat: true}}", {{2999, 3}, {3000, 1}, {4000, 2}}},
      // A CSV with a header, CRLF, a blank line and a ';': each value holds
      // until the next; repeating, the last holds as long as the step before it.
      {"{csv: {file: level.csv}}", {{0, 1}, {1999, 1}, {2000, 5}, {3500, 7}, {60000, 7}}},
      {"{csv: {file: level.csv, repeat: true}}", {{4999, 7}, {5000, 1}, {7100, 5}}},
  };
  for (const Case& c : cases) {
    const InputSignal s = signal("ADC2", c.yaml, dir.string());
    EXPECT_TRUE(s.analog);
    EXPECT_EQ(s.index, 2);
    for (const auto& [t, v] : c.samples) EXPECT_NEAR(s.value_at(t), v, 1e-9) << c.yaml << " at " << t << " ms";
  }
  std::filesystem::remove_all(dir);
}

// Noise spreads evenly within its bound around the signal, and the same
// random sequence gives the same samples.
TEST(InputSignal, NoiseStaysWithinItsBoundAndFollowsTheSeed) {
  const InputSignal s = signal("ADC1", "{ramp: {from: 0, to: 10, over: 10s}, noise: 0.5}");
  EXPECT_EQ(s.noise, 0.5);
  std::mt19937_64 a(7), b(7), c(8);
  double low = 1, high = -1;
  std::vector<double> first, again, other;
  for (std::int64_t t = 0; t < 10000; t += 10) {
    const double v = s.sample(t, a);
    EXPECT_LE(std::abs(v - s.value_at(t)), 0.5) << t;
    low = std::min(low, v - s.value_at(t));
    high = std::max(high, v - s.value_at(t));
    first.push_back(v);
    again.push_back(s.sample(t, b));
    other.push_back(s.sample(t, c));
  }
  // Extremes past ±0.4 show the noise reaches toward both ends of its bound, not only near zero or
  // to one side.
  EXPECT_LT(low, -0.4);
  EXPECT_GT(high, 0.4);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  std::mt19937_64 quiet(7);
  EXPECT_EQ(signal("ADC1", "{constant: 3}").sample(0, quiet), 3.0);
}

TEST(InputSignal, PulsesLevelsAndEdges) {
  const InputSignal s = signal("IN3", "{pulses: {high: 1s, low: 9s, delay: 2s}}");
  EXPECT_FALSE(s.analog);
  EXPECT_EQ(s.index, 2);
  struct Sample {
    std::int64_t t;
    int level;
    std::int64_t next_edge;
  };
  // Low through the 2 s delay, then a 10 s cycle of 1 s high and 9 s low; an edge at exactly t
  // counts as past, so at 2000 the next is 3000. At 1002500, (1002500 - 2000) mod 10000 = 500 ms
  // into a high phase that ends at 1003000.
  const Sample samples[] = {{0, 0, 2000},    {1999, 0, 2000},   {2000, 1, 3000},   {2999, 1, 3000},
                            {3000, 0, 12000}, {11999, 0, 12000}, {12000, 1, 13000}, {1002500, 1, 1003000}};
  for (const Sample& x : samples) {
    EXPECT_EQ(s.level_at(x.t), x.level) << x.t;
    EXPECT_EQ(s.next_edge_after(x.t), x.next_edge) << x.t;
  }
}

TEST(InputSignal, RefusesWhatDoesNotFitWithItsLine) {
  struct Case {
    const char *label, *yaml, *error;
  };
  const Case cases[] = {
      {"ADC5", "1", "is not ADC1..ADC4 or IN1..IN4"},
      {"IN1", "{sine: {period: 1s}}", "IN1: unknown signal \"sine\" (known: pulses)"},
      {"ADC1", "{ramp: {from: 0, to: 1}}", "ramp wants over: a duration longer than 0"},
      {"ADC1", "{steps: {every: 1s, values: []}}", "steps wants values: a list of numbers"},
      {"ADC1", "{csv: {file: /nonexistent/level.csv}}", "cannot read /nonexistent/level.csv"},
      {"IN2", "{pulses: {high: 0s, low: 1s}}", "pulses want high: and low: durations longer than 0"},
      {"ADC1", "{constant: 1, noise: -0.1}", "noise wants a number of 0 or more"},
      {"ADC1", "{constant: 1, sine: {}}", "ADC1 wants one of constant, sine, ramp, steps, csv, one of them"},
      {"IN1", "{pulses: {high: 1s, low: 1s}, noise: 1}", "IN1 wants pulses, one of them"},
  };
  // Each case must throw world_yaml::Fault; only part of the message is matched, and the line is 1
  // since every YAML text is one line.
  for (const Case& c : cases) {
    try {
      signal(c.label, c.yaml);
      ADD_FAILURE() << c.yaml << " was taken";
    } catch (const world_yaml::Fault& f) {
      EXPECT_NE(f.what.find(c.error), std::string::npos) << f.what;
      EXPECT_EQ(f.line, 1);
    }
  }
}

}  // namespace
}  // namespace corvane

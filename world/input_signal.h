// A signal on one of the box's inputs: an analog waveform on an ADC
// (constant, sine, ramp, steps, values from a CSV file), sampled at box time
// whenever the script reads it, or pulses on a digital input, whose edges
// the world schedules so the script hears them as input changes.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace YAML {
class Node;
}

namespace corvane {

struct InputSignal {
  enum Kind { CONSTANT, SINE, RAMP, STEPS, PULSES };
  // Reads `ADC1: {sine: {...}}` or `IN1: {pulses: {...}}`; `dir` resolves a
  // CSV file named relative to the world file. Throws world_yaml::Fault.
  static InputSignal read(const std::string& label, const YAML::Node& value, const std::string& dir);

  // The analog value at box time `t_ms`.
  double value_at(std::int64_t t_ms) const;
  // The same with the signal's noise added, drawn from `random`.
  double sample(std::int64_t t_ms, std::mt19937_64& random) const;
  // Pulses: the level at `t_ms` and the time of the next edge after it.
  int level_at(std::int64_t t_ms) const;
  std::int64_t next_edge_after(std::int64_t t_ms) const;

  std::string label;  // "ADC1", "IN1"
  bool analog = true;
  int index = 0;      // analog box (1 = ADC1) or 0-based input
  Kind kind = CONSTANT;
  double a = 0, b = 0;                 // constant: a; sine: mid a, amplitude b; ramp: from a to b
  std::int64_t period_ms = 0;          // sine; ramp (its length); pulses: high + low
  std::int64_t high_ms = 0, delay_ms = 0;
  bool repeat = false;                 // ramp, steps: start over at the end
  double noise = 0;                    // analog: up to this much added or taken, evenly spread
  std::vector<std::pair<std::int64_t, double>> points;  // steps and CSV: (from time, value)
};

}  // namespace corvane

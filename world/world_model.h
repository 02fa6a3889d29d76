// What every device and peer of a world is: a named model with counters a
// scenario can check, a line for the trace when it sees or does something,
// and state changes a scenario can make mid-run. A model is parsed once from
// the world file (the prototype) and copied fresh for each run; the copy
// lives on the run's world thread and schedules everything on its clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>

#include "runtime/world_link.h"
#include "world/world_clock.h"

namespace YAML {
class Node;
}

namespace corvane {

// Counters of one run's models, read from any thread (scenario checks).
struct WorldLedger {
  mutable std::mutex mutex;
  std::map<std::string, std::map<std::string, std::int64_t>> counts;  // model name -> key -> count

  void add(const std::string& model, const std::string& key, std::int64_t by = 1) {
    std::lock_guard lock(mutex);
    counts[model][key] += by;
  }
  std::int64_t get(const std::string& model, const std::string& key) const {
    std::lock_guard lock(mutex);
    auto m = counts.find(model);
    if (m == counts.end()) return 0;
    auto k = m->second.find(key);
    return k == m->second.end() ? 0 : k->second;
  }
};

// What a model reaches during a run.
struct WorldEnv {
  WorldClock* clock = nullptr;
  WorldLedger* ledger = nullptr;
  std::uint64_t seed = 0;
};

class WorldModel {
 public:
  virtual ~WorldModel() = default;

  const std::string& name() const { return name_; }
  void set_name(std::string n) { name_ = std::move(n); }

  // Joins a run (the copy only): schedules made here start at box time 0.
  void bind(const WorldEnv& env) {
    env_ = env;
    random_.seed(seed_for(env.seed, name_));
    started();
  }

  // The run's seed and a model's name make its own random sequence, so one
  // model's draws never shift another's.
  static std::uint64_t seed_for(std::uint64_t seed, const std::string& name) {
    std::uint64_t h = 1469598103934665603ull ^ seed;  // FNV-1a over the name
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    return h;
  }

  // A change a scenario asks for, parsed on the caller's thread: the action
  // then runs on the world's thread. Null with *error when the node does not
  // fit the kind (the error names the line).
  using Change = std::function<void(WorldModel&)>;
  virtual Change parse_change(const YAML::Node& change, std::string* error) const;

 protected:
  WorldModel() = default;
  WorldModel(const WorldModel&) = default;

  virtual void started() {}

  std::int64_t now() const { return env_.clock->now_ms(); }
  void at(std::int64_t due_ms, std::function<void()> fn) { env_.clock->call_at(due_ms, std::move(fn)); }
  void after(std::int64_t delay_ms, std::function<void()> fn) { at(now() + delay_ms, std::move(fn)); }
  // Counts `key` for scenario checks.
  void count(const std::string& key, std::int64_t by = 1) {
    if (env_.ledger) env_.ledger->add(name_, key, by);
  }
  // One line for the trace: what this model saw or did.
  void tell(const std::string& what) const;
  // Everything random in a model draws from here: two runs with the same
  // seed draw the same.
  std::mt19937_64& random() { return random_; }
  WorldClock& clock() const { return *env_.clock; }

 private:
  std::string name_;
  WorldEnv env_;
  std::mt19937_64 random_;
};

// A device on a UART.
class DeviceModel : public WorldModel, public UartDevice {
 public:
  virtual std::unique_ptr<DeviceModel> copy() const = 0;

  void open(const SerialSettings& settings, UartWire* wire) override { wire_ = wire; }
  void close() override { wire_ = nullptr; }

 protected:
  // Writes to the box when the UART is open; lost otherwise, as on a line.
  void send(const std::string& bytes) {
    if (wire_ && !bytes.empty()) wire_->to_box(bytes.data(), bytes.size());
  }
  bool line_open() const { return wire_ != nullptr; }

 private:
  UartWire* wire_ = nullptr;
};

// A server the modem's sockets reach by host and port.
class PeerModel : public WorldModel {
 public:
  virtual std::unique_ptr<PeerModel> copy() const = 0;
  virtual bool udp() const { return false; }
  // A new connection from the box; the link calls `end` only from the
  // model's schedule, never inside this call.
  virtual std::unique_ptr<PeerLink> accept(PeerEnd* end) = 0;

  std::string host;
  std::uint16_t port = 0;
};

}  // namespace corvane

// A world read from a world file: the devices on the box's UARTs, the peers
// its sockets reach, the signals on its inputs. Attached to the workbench
// core (core.set_world), every run started from then on gets a fresh copy of
// it; the runner, scenarios and the window all use it through this class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/world_link.h"
#include "world/input_signal.h"
#include "world/world_model.h"

namespace corvane {

class LiveWorld;

class World : public WorldLink, public std::enable_shared_from_this<World> {
 public:
  // Reads and checks a world file; null with "FILE:LINE: what is wrong" in *error.
  static std::shared_ptr<World> load(const std::string& path, std::string* error);
  // The same for a text already in memory, `file` naming it in messages.
  static std::shared_ptr<World> parse(const std::string& text, const std::string& file, std::string* error);
  ~World() override;

  // ---- what it declares (the window's choosers, listings) ------------------
  struct Entry {
    std::string name, kind;
    int uart = 0;           // devices
    std::string host;       // peers
    std::uint16_t port = 0;
  };
  std::vector<Entry> devices() const;
  std::vector<Entry> peers() const;
  // The device on UART `uart`, or null.
  const Entry* device_on(int uart) const;
  // Undeclared hosts reach the real network (else they cannot be reached).
  bool real_network() const { return real_network_; }
  const std::string& file() const { return file_; }

  // ---- runs ----------------------------------------------------------------
  std::unique_ptr<WorldRun> begin_run(RunContext& ctx) override;
  // Makes each run's clock, on the run's thread (default: real time).
  void set_clock_factory(std::function<std::unique_ptr<WorldClock>()> make) { make_clock_ = std::move(make); }
  // Seeds whatever is random in the models.
  void set_seed(std::uint64_t seed) { seed_ = seed; }

  // ---- scenario steps (any thread) -----------------------------------------
  bool has_model(const std::string& name) const;
  // Parses a change for model `name`; null with *error when it does not fit.
  WorldModel::Change parse_change(const std::string& name, const YAML::Node& change, std::string* error) const;
  // Hands a change to the current run's world thread; false when no run has the world.
  bool apply(const std::string& name, WorldModel::Change change);
  // A counter of the current run, or of the last one once it has ended.
  std::int64_t counter(const std::string& name, const std::string& key) const;

 private:
  friend class LiveWorld;
  World() = default;
  void read(const YAML::Node& root);

  std::string file_;
  bool real_network_ = false;
  std::vector<std::pair<int, std::unique_ptr<DeviceModel>>> devices_;  // uart, prototype
  std::vector<std::unique_ptr<PeerModel>> peers_;
  std::vector<Entry> device_entries_, peer_entries_;
  std::vector<InputSignal> inputs_;
  std::function<std::unique_ptr<WorldClock>()> make_clock_;
  std::uint64_t seed_ = 0;

  mutable std::mutex mutex_;
  LiveWorld* live_ = nullptr;
  std::shared_ptr<WorldLedger> ledger_ = std::make_shared<WorldLedger>();
};

}  // namespace corvane

// One run's world: fresh copies of the file's models bound to the run's
// clock, on the run's script thread. Connections are routed here by host and
// port; a closed world refuses what it does not declare, an open one
// (network: real) also lets host programs reach its TCP peers on the loopback.
#pragma once

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/host_socket.h"
#include "runtime/thread_handoff.h"
#include "runtime/world_link.h"
#include "world/world_model.h"

namespace corvane {

class World;
class WorkbenchCore;
struct InputSignal;

class LiveWorld : public WorldRun {
 public:
  // `clock` null: a real-time clock made here, on the run's thread.
  LiveWorld(World& world, RunContext& ctx, std::unique_ptr<WorldClock> clock, std::shared_ptr<WorldLedger> ledger);
  ~LiveWorld() override;

  UartDevice* uart_device(int uart) override;
  std::unique_ptr<PeerLink> connect(const std::string& host, std::uint16_t port, bool udp, PeerEnd* end) override;
  bool analog(int k, double* value) override;

  // Runs `change` on model `name` on the world's thread; false when unknown.
  // Called with the world's lock held, from any thread.
  bool post_change(const std::string& name, WorldModel::Change change);

 private:
  void schedule_edge(const InputSignal& s);
  WorldModel* model(const std::string& name);

  World& world_;
  WorkbenchCore* core_;
  std::unique_ptr<WorldClock> clock_;
  std::shared_ptr<WorldLedger> ledger_;
  std::unique_ptr<CallHost> host_;  // receives changes posted from other threads
  std::mt19937_64 input_noise_;     // from the run's seed
  std::vector<std::pair<int, std::unique_ptr<DeviceModel>>> devices_;
  std::vector<std::unique_ptr<PeerModel>> peers_;
  std::vector<std::unique_ptr<HostListener>> listeners_;  // after peers_: gone before them
};

}  // namespace corvane

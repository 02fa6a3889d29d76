/*
 * Runs a World's devices and peers for one run. The constructor copies every device and peer model
 * and binds each copy to this run's clock, ledger and seed. It then opens loopback listeners for
 * TCP peers when the world uses the real network, starts the pulse inputs, and registers itself
 * with the World under its mutex. The box reaches the models through uart_device, connect and
 * analog. Changes posted by name run later through the call host.
 */
#include "world/live_world.h"

#include <algorithm>
#include <cctype>

#include "runtime/run_observer.h"
#include "runtime/script_host.h"
#include "runtime/workbench_core.h"
#include "world/real_world_clock.h"
#include "world/world.h"

namespace corvane {
namespace {

// What a closed world gives for a host and port it does not declare: the
// refusal an unreachable peer gives, a moment later.
class Unreachable : public PeerLink {
 public:
  // The refusal goes through the clock at the current time rather than being delivered from the
  // constructor; the weak pointer lets the callback do nothing if this link was destroyed first.
  Unreachable(WorldClock& clock, PeerEnd* end) {
    clock.call_at(clock.now_ms(), [alive = std::weak_ptr<int>(alive_), end] {
      if (!alive.expired()) end->peer_refused();
    });
  }
  void from_box(const char*, std::size_t) override {}

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Case-insensitive, and lengths must match: "LocalHost" equals "localhost".
bool same_host(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}

}  // namespace

LiveWorld::LiveWorld(World& world, RunContext& ctx, std::unique_ptr<WorldClock> clock, std::shared_ptr<WorldLedger> ledger)
    : world_(world), core_(ctx.core), clock_(std::move(clock)), ledger_(std::move(ledger)), host_(std::make_unique<CallHost>()) {
  if (!clock_) clock_ = std::make_unique<RealWorldClock>();
  input_noise_.seed(WorldModel::seed_for(world.seed_, "inputs"));
  const WorldEnv env{clock_.get(), ledger_.get(), world.seed_};
  for (const auto& [uart, d] : world.devices_) {
    // Models are copied, so a run changes only its own copies and the World's models stay as
    // declared.
    devices_.emplace_back(uart, d->copy());
    devices_.back().second->bind(env);
  }
  for (const auto& p : world.peers_) {
    peers_.push_back(p->copy());
    peers_.back()->bind(env);
  }
  if (world.real_network_)
    for (auto& p : peers_)
      if (!p->udp()) {
        std::string why = "the host network library is missing";
        const std::string at = "127.0.0.1:" + std::to_string(p->port);
        PeerModel* peer = p.get();
        const HostNetwork* network = host_network();
        auto listener = network ? network->listen_loopback(p->port, [peer](PeerEnd* end) { return peer->accept(end); }, &why)
                                : nullptr;
        const bool ok = listener != nullptr;
        if (RunObserver* o = run_observer()) o->world(p->name(), ok ? "listens on " + at : "cannot listen on " + at + ": " + why);
        if (ok) listeners_.push_back(std::move(listener));
      }
  // Only digital inputs are scheduled; analog ones are sampled when read.
  for (const InputSignal& s : world.inputs_)
    if (!s.analog) schedule_edge(s);
  // live_ is set last, once every model and listener is ready.
  std::lock_guard lock(world_.mutex_);
  world_.live_ = this;
}

LiveWorld::~LiveWorld() {
  std::lock_guard lock(world_.mutex_);
  // Clears live_ only if it still points at this object.
  if (world_.live_ == this) world_.live_ = nullptr;
}

UartDevice* LiveWorld::uart_device(int uart) {
  for (auto& [u, d] : devices_)
    if (u == uart) return d.get();
  return nullptr;
}

std::unique_ptr<PeerLink> LiveWorld::connect(const std::string& host, std::uint16_t port, bool udp, PeerEnd* end) {
  // Matches port, protocol and host (case-insensitively); the first declared peer that matches
  // wins.
  for (auto& p : peers_)
    if (p->port == port && p->udp() == udp && same_host(p->host, host)) return p->accept(end);
  // With a real network, an undeclared address gets no link (nullptr); otherwise the box gets a
  // link that refuses shortly after.
  if (world_.real_network_) return nullptr;
  if (ledger_) ledger_->add("network", "refused");
  if (RunObserver* o = run_observer()) o->world("network", "no peer at " + host + ":" + std::to_string(port) + (udp ? " (udp)" : "") + ": unreachable");
  return std::make_unique<Unreachable>(*clock_, end);
}

bool LiveWorld::analog(int k, double* value) {
  for (const InputSignal& s : world_.inputs_)
    if (s.analog && s.index == k) {
      *value = s.sample(clock_->now_ms(), input_noise_);
      return true;
    }
  return false;
}

// Sets the input's level now and schedules the next edge.
void LiveWorld::schedule_edge(const InputSignal& s) {
  const std::int64_t t = clock_->now_ms();
  if (core_) core_->set_input_level(s.index, s.level_at(t));
  // Each edge schedules the next, so a pulse input keeps firing while the clock runs; s is
  // captured by reference to an entry of world_.inputs_.
  clock_->call_at(s.next_edge_after(t), [this, &s] { schedule_edge(s); });
}

WorldModel* LiveWorld::model(const std::string& name) {
  for (auto& [u, d] : devices_)
    if (d->name() == name) return d.get();
  for (auto& p : peers_)
    if (p->name() == name) return p.get();
  return nullptr;
}

bool LiveWorld::post_change(const std::string& name, WorldModel::Change change) {
  // Fails at once for an unknown name. The change itself runs later on the host, looks the model
  // up again, and is skipped if the model is gone.
  if (!model(name)) return false;
  post_call(host_.get(), [this, name, change = std::move(change)] {
    if (WorldModel* m = model(name)) change(*m);
  });
  return true;
}

}  // namespace corvane

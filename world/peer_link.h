// The world's side of one connection from a box socket: hands what the peer
// says to the box later, from the clock, never inside the box's own call;
// once the box has closed the socket, pending deliveries are dropped.
#pragma once

#include <memory>
#include <string>

#include "runtime/world_link.h"
#include "world/world_clock.h"

namespace corvane {

class PeerConnection : public PeerLink {
 public:
  PeerConnection(WorldClock& clock, PeerEnd* end) : clock_(clock), end_(end) {}

 protected:
  void accept() {
    later([](PeerEnd* e) { e->peer_connected(); });
  }
  void say(std::string bytes) {
    if (!bytes.empty()) later([b = std::move(bytes)](PeerEnd* e) { e->peer_data(b.data(), b.size()); });
  }
  void hang_up() {
    later([](PeerEnd* e) { e->peer_closed(); });
  }
  WorldClock& clock() { return clock_; }
  // Runs `fn` at `due_ms` unless the box has closed the socket by then.
  void at(std::int64_t due_ms, std::function<void()> fn) {
    clock_.call_at(due_ms, [alive = std::weak_ptr<int>(alive_), fn = std::move(fn)] {
      if (!alive.expired()) fn();
    });
  }

 private:
  template <class F>
  void later(F f) {
    at(clock_.now_ms(), [this, f] { f(end_); });
  }

  WorldClock& clock_;
  PeerEnd* end_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace corvane

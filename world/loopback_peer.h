// With `network: real`, programs on the host reach the world's TCP peers as
// well as the box does: each peer listens on the loopback (127.0.0.1) at its
// port, and a host client is one more connection to the same model the
// box's sockets talk to, so a broker has one store and one set of
// subscriptions whoever connects. Lives on the run's script thread, whose
// event loop serves the listening socket and the host clients.
#pragma once

#include <QTcpServer>

#include <memory>
#include <string>
#include <vector>

namespace corvane {

class PeerModel;

class LoopbackPeer {
 public:
  explicit LoopbackPeer(PeerModel& peer);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  // Starts listening; false with the reason in *why when the port cannot be had.
  bool listen(std::string* why);

 private:
  class HostClient;
  void take_pending();
  // Forgets a client that hung up, later: never inside its own socket's signal.
  void forget_later(HostClient* client);

  PeerModel& peer_;
  QTcpServer server_;
  std::vector<std::unique_ptr<HostClient>> clients_;
};

}  // namespace corvane

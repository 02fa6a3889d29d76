// A virtual null-modem cable made of two pseudo-terminals: what is written to
// one end's path comes out of the other's. The bridge opens one end; a user
// without hardware attaches a terminal program or a test to the other.
#pragma once

#include <QString>

#include <memory>
#include <thread>
#include <vector>

#include "toolkit/unique_fd.h"

namespace corvane {

class VirtualPort {
 public:
  // Creates both ptys (raw, no echo) and starts the relay; nullptr and a
  // reason in *error when the host has no ptys to give.
  static std::unique_ptr<VirtualPort> create(QString* error = nullptr);
  ~VirtualPort();
  VirtualPort(const VirtualPort&) = delete;
  VirtualPort& operator=(const VirtualPort&) = delete;

  // The end the workbench bridges a UART to.
  const QString& bridge_path() const { return bridge_path_; }
  // The end handed to the user.
  const QString& user_path() const { return user_path_; }

 private:
  VirtualPort() = default;
  void relay();
  // At the end: relays what is left toward the user end (starting with the
  // n bytes at p) and waits, bounded, until the user has read it.
  void drain_to_user(std::vector<char>& buf, const char* p, std::size_t n, bool stalled);

  QString bridge_path_, user_path_;
  UniqueFd master_[2];
  // Held open so a master never sees a hang-up while nobody uses its end.
  UniqueFd slave_hold_[2];
  UniqueFd wake_[2];  // read end, write end
  std::thread thread_;
};

}  // namespace corvane

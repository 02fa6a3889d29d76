// tcp-server and udp-server: peers that answer by rules (and can echo),
// for the simple line protocols a box speaks to its own servers. A TCP
// server may greet a new connection and speak unasked at a period.
#pragma once

#include "world/reply_rules.h"
#include "world/world_model.h"

namespace corvane {

class RuleServer : public PeerModel {
 public:
  RuleServer(const YAML::Node& config, bool udp);
  std::unique_ptr<PeerModel> copy() const override { return std::make_unique<RuleServer>(*this); }
  bool udp() const override { return udp_; }
  std::unique_ptr<PeerLink> accept(PeerEnd* end) override;

 private:
  friend class RuleConnection;
  bool udp_;
  bool echo_ = false;
  std::string greeting_;
  ReplyRules rules_;
};

struct TcpServer : RuleServer {
  explicit TcpServer(const YAML::Node& config) : RuleServer(config, false) {}
};
struct UdpServer : RuleServer {
  explicit UdpServer(const YAML::Node& config) : RuleServer(config, true) {}
};

}  // namespace corvane

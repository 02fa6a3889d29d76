// hj212-platform: the monitoring platform an HJ212 station reports to. It
// takes envelopes, counts them by command (CN), and acknowledges those that
// ask for it (Flag with its lowest bit set) with a data answer, CN=9014.
#pragma once

#include "world/world_model.h"

namespace corvane {

class Hj212Platform : public PeerModel {
 public:
  explicit Hj212Platform(const YAML::Node& config);
  std::unique_ptr<PeerModel> copy() const override { return std::make_unique<Hj212Platform>(*this); }
  std::unique_ptr<PeerLink> accept(PeerEnd* end) override;

 private:
  friend class Hj212Connection;
  bool acknowledge_ = true;
};

}  // namespace corvane

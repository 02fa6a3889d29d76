// responder: a device on a UART that answers by rules, for AT-style
// modules and line protocols, and can speak unasked at a period.
#pragma once

#include "world/reply_rules.h"
#include "world/world_model.h"

namespace corvane {

class Responder : public DeviceModel {
 public:
  explicit Responder(const YAML::Node& config) : rules_(config, "responder") {}
  std::unique_ptr<DeviceModel> copy() const override { return std::make_unique<Responder>(*this); }
  void from_box(const char* data, std::size_t n) override;
  Change parse_change(const YAML::Node& change, std::string* error) const override;

 private:
  void started() override;
  void speak(const ReplyRule& r);

  ReplyRules rules_;
  std::int64_t silent_until_ = -1;
};

}  // namespace corvane

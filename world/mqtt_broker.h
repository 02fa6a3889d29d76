// mqtt-broker: an MQTT 3.1.1 broker the box's sockets reach by host and
// port. QoS 0, 1 and 2 both ways, retained messages, wills (sent when a
// client goes without DISCONNECT or misses its keep-alive), topic filters
// with + and #. Several connections share its subscriptions and store.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "world/world_model.h"

namespace corvane {

class MqttBroker : public PeerModel {
 public:
  explicit MqttBroker(const YAML::Node& config);
  std::unique_ptr<PeerModel> copy() const override { return std::make_unique<MqttBroker>(*this); }
  std::unique_ptr<PeerLink> accept(PeerEnd* end) override;
  Change parse_change(const YAML::Node& change, std::string* error) const override;

  // A filter with + and # matches a topic (public for tests).
  static bool matches(const std::string& filter, const std::string& topic);

 private:
  friend class MqttSession;
  struct Message {
    std::string topic, payload;
    int qos = 0;
    bool retain = false;
  };
  // Hands a message from a client (or a will) to every matching subscriber.
  void route(const Message& m);

  std::map<std::string, std::string> retained_;  // topic -> payload
  std::vector<class MqttSession*> sessions_;
};

}  // namespace corvane

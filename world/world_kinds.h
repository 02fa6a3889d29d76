// The one table of device and peer kinds: the key a world file names a
// model by, the stem of its default name, and how to read one. A new kind
// is a class plus one row here.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "world/world_model.h"

namespace corvane {

struct DeviceKind {
  const char* key;   // "modbus-slave"
  const char* stem;  // default names: modbus1, modbus2...
  std::unique_ptr<DeviceModel> (*read)(const YAML::Node& config);
};

struct PeerKind {
  const char* key;   // "mqtt-broker"
  const char* stem;  // default names: broker, broker2...
  std::unique_ptr<PeerModel> (*read)(const YAML::Node& config);
};

const std::vector<DeviceKind>& device_kinds();
const std::vector<PeerKind>& peer_kinds();

}  // namespace corvane

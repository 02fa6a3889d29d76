#include "world/world_kinds.h"

#include "world/modbus_slave.h"

namespace corvane {
namespace {

template <class T, class Base>
std::unique_ptr<Base> read(const YAML::Node& config) {
  return std::make_unique<T>(config);
}

}  // namespace

const std::vector<DeviceKind>& device_kinds() {
  static const std::vector<DeviceKind> kinds = {
      {"modbus-slave", "modbus", read<ModbusSlave, DeviceModel>},
  };
  return kinds;
}

const std::vector<PeerKind>& peer_kinds() {
  static const std::vector<PeerKind> kinds = {
  };
  return kinds;
}

}  // namespace corvane

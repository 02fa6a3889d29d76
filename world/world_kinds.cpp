/*
 * Builds the tables of device and peer kinds, each row pairing a world-file key and a default-name
 * stem with a reader that constructs the concrete model from its YAML config. Both tables are
 * function-local statics, built once on the first call and returned by reference, so callers may
 * keep the reference for the whole program.
 */
#include "world/world_kinds.h"

#include "world/hj212_platform.h"
#include "world/http_server.h"
#include "world/modbus_slave.h"
#include "world/mqtt_broker.h"
#include "world/nmea_gps.h"
#include "world/responder.h"
#include "world/rule_server.h"

namespace corvane {
namespace {

// One template serves every row: it turns any class constructible from a YAML node into the plain
// function pointer a row stores, handing the object back through its base type.
template <class T, class Base>
std::unique_ptr<Base> read(const YAML::Node& config) {
  return std::make_unique<T>(config);
}

}  // namespace

const std::vector<DeviceKind>& device_kinds() {
  static const std::vector<DeviceKind> kinds = {
      {"modbus-slave", "modbus", read<ModbusSlave, DeviceModel>},
      {"nmea-gps", "gps", read<NmeaGps, DeviceModel>},
      {"responder", "responder", read<Responder, DeviceModel>},
  };
  return kinds;
}

const std::vector<PeerKind>& peer_kinds() {
  static const std::vector<PeerKind> kinds = {
      {"mqtt-broker", "broker", read<MqttBroker, PeerModel>},
      {"tcp-server", "tcp", read<TcpServer, PeerModel>},
      {"udp-server", "udp", read<UdpServer, PeerModel>},
      {"http-server", "http", read<HttpServer, PeerModel>},
      {"hj212-platform", "hj212", read<Hj212Platform, PeerModel>},
  };
  return kinds;
}

}  // namespace corvane

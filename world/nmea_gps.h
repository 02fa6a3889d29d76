// nmea-gps: a GPS receiver on a UART that sends a GGA and an RMC sentence
// at its period, for a fixed position (or no fix), the time of day counted
// from midnight UTC at the start of the run.
#pragma once

#include "world/world_model.h"

namespace corvane {

class NmeaGps : public DeviceModel {
 public:
  explicit NmeaGps(const YAML::Node& config);
  std::unique_ptr<DeviceModel> copy() const override { return std::make_unique<NmeaGps>(*this); }
  void from_box(const char*, std::size_t) override {}
  Change parse_change(const YAML::Node& change, std::string* error) const override;

  // "$" + body + "*" + checksum + CRLF (public for tests).
  static std::string sentence(const std::string& body);

 private:
  void started() override;
  void report();
  void read_key(const std::string& key, const YAML::Node& v);

  double lat_ = 0, lon_ = 0, alt_ = 0;
  std::int64_t every_ms_ = 1000;
  bool fix_ = true;
  int satellites_ = 8;
};

}  // namespace corvane

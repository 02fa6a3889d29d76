// modbus-slave: a Modbus RTU slave on a UART. It answers read and write
// requests for its address from four register maps (holding, input, coils,
// discrete), after its answer time, and can be told to miss answers or
// spoil their CRC, every Nth time or for a while.
#pragma once

#include <map>

#include "world/world_model.h"

namespace corvane {

class ModbusSlave : public DeviceModel {
 public:
  explicit ModbusSlave(const YAML::Node& config);
  std::unique_ptr<DeviceModel> copy() const override { return std::make_unique<ModbusSlave>(*this); }
  Change parse_change(const YAML::Node& change, std::string* error) const override;

  void from_box(const char* data, std::size_t n) override;

 private:
  struct Maps {
    std::map<std::uint16_t, std::uint16_t> holding, input;
    std::map<std::uint16_t, bool> coils, discrete;
  };
  // Keys shared by the file and by changes.
  void read_key(const std::string& key, const YAML::Node& value, Maps* maps);
  void serve(const std::uint8_t* frame, std::size_t n);
  std::string answer(std::uint8_t func, const std::uint8_t* body, std::size_t n);
  void reply(std::string bytes);

  int address_ = 1;
  Maps maps_;
  std::int64_t delay_ms_ = 20;
  std::int64_t jitter_ms_ = 0;  // each answer up to this much later, drawn from the run's seed
  std::int64_t silent_every_ = 0, bad_crc_every_ = 0;

  // Run state.
  std::string pending_;
  std::int64_t last_piece_ms_ = 0;
  std::int64_t requests_ = 0, answers_ = 0;
  std::int64_t silent_until_ = -1, bad_crc_until_ = -1;
};

}  // namespace corvane

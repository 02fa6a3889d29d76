// Device model helpers: counts, labels, the script's serial number copy and
// the analog boxes' number parsing.
#include "runtime/device_config.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace corvane {

void DeviceConfig::clamp() {
  leds = std::clamp(leds, 1, MAX_LEDS);
  outputs = std::clamp(outputs, 1, MAX_OUTPUTS);
  inputs = std::clamp(inputs, 1, MAX_INPUTS);
  analog = std::clamp(analog, 0, MAX_ANALOG);
  uarts = std::clamp(uarts, 1, MAX_UARTS);
}

std::string DeviceConfig::led_label(int k) const {
  if (k == 0) return "POWER";
  if (k == 1 && leds == 2) return "DATA";
  return "LED" + std::to_string(k);
}

std::string DeviceConfig::output_label(int k) { return "OUT" + std::to_string(k + 1); }
std::string DeviceConfig::input_label(int k) { return "IN" + std::to_string(k + 1); }
std::string DeviceConfig::analog_label(int k) { return k == 0 ? "DC" : "ADC" + std::to_string(k); }

std::string DeviceConfig::gpio_label(int port) const {
  if (is_led(port)) return led_label(port);
  if (is_output(port)) return output_label(port - first_output());
  if (is_input(port)) return input_label(port - first_input());
  return {};
}

std::string script_serial_number(const QString& sn) {
  QByteArray bytes = sn.toUtf8();
  std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), 19);
  // Back up over continuation bytes so a character is never split.
  if (n < static_cast<std::size_t>(bytes.size()))
    while (n > 0 && (static_cast<unsigned char>(bytes[static_cast<qsizetype>(n)]) & 0xc0) == 0x80) --n;
  return std::string(bytes.constData(), n);
}

double parse_analog_text(const QString& text) {
  // from_chars, not strtod: the number format must not follow the user's locale.
  QByteArray bytes = text.toLatin1();
  const char* p = bytes.constData();
  const char* end = p + bytes.size();
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
  if (p < end && *p == '+') ++p;
  double d = 0;
  if (std::from_chars(p, end, d).ec != std::errc()) d = 0;
  return static_cast<double>(static_cast<float>(d));
}

}  // namespace corvane

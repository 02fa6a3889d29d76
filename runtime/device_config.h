// The box's device model: port counts, serial number and the GPIO numbering
// (LEDs, then outputs, then inputs in one range).
#pragma once

#include <QString>

#include <string>

namespace corvane {

struct DeviceConfig {
  static constexpr int MAX_LEDS = 5, MAX_OUTPUTS = 4, MAX_INPUTS = 4, MAX_ANALOG = 5, MAX_UARTS = 4;
  static constexpr int MAX_GPIO = MAX_LEDS + MAX_OUTPUTS + MAX_INPUTS;  // 13

  QString serial_number = QStringLiteral("QX07000001");
  int leds = 2;
  int outputs = 1;
  int inputs = 1;
  int analog = 0;
  int uarts = 2;

  int gpio_count() const { return leds + outputs + inputs; }
  int first_output() const { return leds; }
  int first_input() const { return leds + outputs; }
  bool is_led(int port) const { return port >= 0 && port < leds; }
  bool is_output(int port) const { return port >= leds && port < leds + outputs; }
  bool is_input(int port) const { return port >= leds + outputs && port < gpio_count(); }

  // Counts outside their ranges are clamped into them.
  void clamp();

  // Panel labels: "POWER", "DATA" (exactly two LEDs) or "LED%d"; "OUT%d";
  // "IN%d"; "DC" then "ADC%d".
  std::string led_label(int k) const;
  static std::string output_label(int k);
  static std::string input_label(int k);
  static std::string analog_label(int k);
  // The label of GPIO port `port` in this numbering ("" when out of range).
  std::string gpio_label(int port) const;
};

// The script side's copy of a serial number: its bytes in the host's encoding
// (UTF-8), cut to fit 20 bytes with a terminator without splitting a character.
std::string script_serial_number(const QString& sn);

// Parses analog box text: a decimal number from the start, 0 when it does not
// begin with one, trailing text ignored; rounded to single precision.
double parse_analog_text(const QString& text);

}  // namespace corvane

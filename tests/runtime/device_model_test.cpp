// Device records, the log escaping and the device model's numbering, labels
// and analog text.
#include <gtest/gtest.h>

#include <string>

#include "runtime/device_config.h"
#include "runtime/device_event.h"
#include "runtime/script_host.h"

namespace corvane {
namespace {

TEST(DeviceEvent, RecordLayouts) {
  const char data[] = "hello";
  auto uart = make_uart_recv(2, data, 5);
  ASSERT_EQ(uart->bytes.size(), 13u);
  EXPECT_EQ(uart->type(), UART_RECV);
  EXPECT_EQ(uart->u16(2), 5);
  EXPECT_EQ(uart->u16(4), 2);
  EXPECT_EQ(std::string(uart->bytes.begin() + 8, uart->bytes.end()), "hello");

  auto timer = make_timer_out(65535);
  EXPECT_EQ(timer->type(), TIMER_OUT);
  EXPECT_EQ(timer->u16(2), 65535);

  auto ready = make_net_event(NET_READY, 3);
  EXPECT_EQ(ready->u16(4), 0);  // READY carries no socket id
  auto recv = make_net_event(NET_RECV, 1, std::string(300, 'x').data(), 300);
  EXPECT_EQ(recv->u16(6), NET_RECV_MAX);  // one record holds at most 256 bytes
  EXPECT_EQ(recv->bytes.size(), 8 + NET_RECV_MAX);
  const std::uint8_t ok = 1;
  auto time = make_net_event(NET_TIME, 0, &ok, 1);
  EXPECT_EQ(time->u8(8), 1);

  auto pio = make_pio_change(4, 1);
  EXPECT_EQ(pio->u8(2), 4);
  EXPECT_EQ(pio->u8(3), 1);

  auto sms = make_sms_recv("13800000000", "hi", 2);
  EXPECT_EQ(sms->bytes.size(), 4 + SMS_PHONE_BYTES + 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sms->bytes.data()) + 4), "13800000000");

  auto big = make_uart_recv(1, std::string(2000, 'y').data(), 2000);
  EXPECT_EQ(big->u16(2), UART_RECV_MAX);
}

TEST(DeviceEvent, ReadersStayInsideTheRecord) {
  auto cancel = make_event_cancel();
  EXPECT_EQ(cancel->type(), EVENT_CANCEL);
  EXPECT_EQ(cancel->u16(2), 0);
  EXPECT_EQ(cancel->u8(8), 0);
  EXPECT_EQ(cancel->span(8, 100), 0u);
  auto uart = make_uart_recv(1, "ab", 2);
  EXPECT_EQ(uart->span(8, 1000), 2u);
}

TEST(LogEscape, PrintableBytesPassOthersAreHex) {
  const char raw[] = {'A', static_cast<char>(0xC4), '\r', '\n', '\t', 0, 127, 31, ' ', '~'};
  EXPECT_EQ(escape_log_text(raw, sizeof raw), std::string("A\\C4\r\n\t\\00\\7F\\1F ~"));
}

TEST(DeviceConfig, NumberingAndLabels) {
  DeviceConfig small;  // 2 LEDs, 1 output, 1 input
  EXPECT_EQ(small.gpio_count(), 4);
  EXPECT_EQ(small.gpio_label(0), "POWER");
  EXPECT_EQ(small.gpio_label(1), "DATA");
  EXPECT_EQ(small.gpio_label(2), "OUT1");
  EXPECT_EQ(small.gpio_label(3), "IN1");
  EXPECT_EQ(small.gpio_label(4), "");

  DeviceConfig big;
  big.leds = 5;
  big.outputs = 4;
  big.inputs = 4;
  EXPECT_EQ(big.gpio_count(), 13);
  EXPECT_EQ(big.gpio_label(1), "LED1");
  EXPECT_EQ(big.gpio_label(4), "LED4");
  EXPECT_EQ(big.gpio_label(5), "OUT1");
  EXPECT_EQ(big.gpio_label(12), "IN4");
  EXPECT_EQ(DeviceConfig::analog_label(0), "DC");
  EXPECT_EQ(DeviceConfig::analog_label(2), "ADC2");

  DeviceConfig wild;
  wild.leds = 9;
  wild.outputs = 0;
  wild.analog = -1;
  wild.clamp();
  EXPECT_EQ(wild.leds, 5);
  EXPECT_EQ(wild.outputs, 1);
  EXPECT_EQ(wild.analog, 0);
}

TEST(DeviceConfig, AnalogTextAndSerialNumberCopy) {
  EXPECT_EQ(parse_analog_text("3.3"), static_cast<double>(3.3f));
  EXPECT_EQ(parse_analog_text("abc"), 0.0);
  EXPECT_EQ(parse_analog_text(" 12.5V"), 12.5);
  EXPECT_EQ(parse_analog_text("-1e2"), -100.0);
  EXPECT_EQ(script_serial_number("QX07000001"), "QX07000001");
  EXPECT_EQ(script_serial_number(QString(30, QChar('A'))).size(), 19u);
  // A two-byte character that would not fit whole is left out.
  std::string cut = script_serial_number(QString(18, QChar('A')) + QString::fromUtf8("\xC3\xA9"));
  EXPECT_EQ(cut, std::string(18, 'A'));
}

}  // namespace
}  // namespace corvane

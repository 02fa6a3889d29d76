// Device records, the log escaping and the device model's numbering, labels
// and analog text.
#include <gtest/gtest.h>

#include <string>

#include "runtime/device_config.h"
#include "runtime/device_event.h"
#include "runtime/script_host.h"

namespace corvane {
namespace {

// The record a builder made, as its own type.
template <class Record>
Record as(std::unique_ptr<DeviceEvent> ev) {
  // std::get throws std::bad_variant_access if the builder made another record type, which fails
  // the test with an exception.
  return std::get<Record>(ev->body);
}

// Builders cut long input to each record's limit: 2000 UART bytes to UART_RECV_MAX, 300 network
// bytes to NET_RECV_MAX, a 40-digit phone to SMS_PHONE_MAX; a NET_TIME result comes from its first
// data byte.
TEST(DeviceEvent, BuildersFillAndCutTheirRecords) {
  const UartRecv uart = as<UartRecv>(make_uart_recv(2, "hello", 5));
  EXPECT_EQ(uart.port, 2);
  EXPECT_EQ(std::string(uart.data.begin(), uart.data.end()), "hello");
  EXPECT_EQ(as<UartRecv>(make_uart_recv(1, std::string(2000, 'y').data(), 2000)).data.size(), UART_RECV_MAX);

  EXPECT_EQ(as<TimerOut>(make_timer_out(65535)).id, 65535);

  EXPECT_EQ(as<NetEvent>(make_net_event(NET_READY, 3)).socket, 0);  // READY carries no socket id
  const NetEvent recv = as<NetEvent>(make_net_event(NET_RECV, 1, std::string(300, 'x').data(), 300));
  EXPECT_EQ(recv.socket, 1);
  EXPECT_EQ(recv.data.size(), NET_RECV_MAX);  // one record holds at most 256 bytes
  const std::uint8_t ok = 1, not_ok = 0;
  EXPECT_TRUE(as<NetEvent>(make_net_event(NET_TIME, 0, &ok, 1)).result);
  EXPECT_FALSE(as<NetEvent>(make_net_event(NET_TIME, 0, &not_ok, 1)).result);
  EXPECT_TRUE(as<NetEvent>(make_net_event(NET_CONN_OK, 0, "x", 1)).data.empty());  // data only for RECV

  const PioChange pio = as<PioChange>(make_pio_change(4, 1));
  EXPECT_EQ(pio.port, 4);
  EXPECT_EQ(pio.level, 1);

  const SmsRecv sms = as<SmsRecv>(make_sms_recv("13800000000", "hi", 2));
  EXPECT_EQ(sms.phone, "13800000000");
  EXPECT_EQ(sms.text, "hi");
  EXPECT_EQ(as<SmsRecv>(make_sms_recv(std::string(40, '1').c_str(), "", 0)).phone.size(), SMS_PHONE_MAX);
}

// Each record maps to the constant scripts compare e.msg with.
TEST(DeviceEvent, TypesAreTheScriptConstants) {
  EXPECT_EQ(event_type(*make_uart_recv(1, "", 0)), UART_RECV);
  EXPECT_EQ(event_type(*make_timer_out(1)), TIMER_OUT);
  EXPECT_EQ(event_type(*make_net_event(NET_READY, 0)), NET_EVENT);
  EXPECT_EQ(event_type(*make_pio_change(1, 1)), PIO_CHANGE);
  EXPECT_EQ(event_type(*make_sms_recv("1", "", 0)), SMS_RECV);
  EXPECT_EQ(event_type(*make_event_cancel()), EVENT_CANCEL);
}

// Bytes from space to '~' pass, as do \r, \n and \t; every other byte, including 0, 127, 31 and
// the high byte 0xC4, becomes a backslash and two uppercase hex digits.
TEST(LogEscape, PrintableBytesPassOthersAreHex) {
  const char raw[] = {'A', static_cast<char>(0xC4), '\r', '\n', '\t', 0, 127, 31, ' ', '~'};
  EXPECT_EQ(escape_log_text(raw, sizeof raw), std::string("A\\C4\r\n\t\\00\\7F\\1F ~"));
}

// The LED count includes POWER: the default 2 give POWER 0 and DATA 1, so with one output and one
// input there are 4 ports and label 4 is empty; with 5 LEDs port 1 is labelled LED1 and the count
// is 5 + 4 + 4 = 13.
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
  // clamp pulls counts into range: 9 LEDs become 5, 0 outputs 1, and -1 analog channels 0.
  wild.clamp();
  EXPECT_EQ(wild.leds, 5);
  EXPECT_EQ(wild.outputs, 1);
  EXPECT_EQ(wild.analog, 0);
}

TEST(DeviceConfig, AnalogTextAndSerialNumberCopy) {
  // Text is read as a float, skipping leading space and ignoring trailing text; a non-number gives
  // 0.
  EXPECT_EQ(parse_analog_text("3.3"), static_cast<double>(3.3f));
  EXPECT_EQ(parse_analog_text("abc"), 0.0);
  EXPECT_EQ(parse_analog_text(" 12.5V"), 12.5);
  EXPECT_EQ(parse_analog_text("-1e2"), -100.0);
  EXPECT_EQ(script_serial_number("QX07000001"), "QX07000001");
  // The serial number is cut to 19 bytes: 18 'A's plus the two-byte é would need 20.
  EXPECT_EQ(script_serial_number(QString(30, QChar('A'))).size(), 19u);
  // A two-byte character that would not fit whole is left out.
  std::string cut = script_serial_number(QString(18, QChar('A')) + QString::fromUtf8("\xC3\xA9"));
  EXPECT_EQ(cut, std::string(18, 'A'));
}

}  // namespace
}  // namespace corvane

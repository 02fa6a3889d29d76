// Builders of the DeviceEvent records.
#include "runtime/device_event.h"

#include <algorithm>
#include <cstring>

namespace corvane {
namespace {

std::vector<std::uint8_t> bytes_of(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  // Null data gives an empty vector, whatever n is.
  return data ? std::vector<std::uint8_t>(p, p + n) : std::vector<std::uint8_t>();
}

template <class Record>
std::unique_ptr<DeviceEvent> boxed(Record r) {
  return std::make_unique<DeviceEvent>(DeviceEvent{std::move(r)});
}

}  // namespace

std::unique_ptr<DeviceEvent> make_uart_recv(int port, const void* data, std::size_t n) {
  // The port is narrowed to 16 bits, and the bytes are cut to UART_RECV_MAX (1028).
  return boxed(UartRecv{static_cast<std::uint16_t>(port), bytes_of(data, std::min(n, UART_RECV_MAX))});
}

std::unique_ptr<DeviceEvent> make_timer_out(int id) { return boxed(TimerOut{static_cast<std::uint16_t>(id)}); }

std::unique_ptr<DeviceEvent> make_net_event(int event, int socket, const void* data, std::size_t n) {
  NetEvent r;
  r.event = static_cast<NetEventCode>(event);
  // NET_READY always carries socket 0, whatever socket is passed.
  r.socket = event == NET_READY ? 0 : static_cast<std::uint16_t>(socket);
  if (event == NET_RECV) r.data = bytes_of(data, std::min(n, NET_RECV_MAX));
  // result is true only when the first byte is not zero; null data or an n of 0 gives false.
  if (event == NET_TIME) r.result = data && n > 0 && *static_cast<const std::uint8_t*>(data) != 0;
  return boxed(std::move(r));
}

std::unique_ptr<DeviceEvent> make_pio_change(int port, int level) {
  return boxed(PioChange{static_cast<std::uint8_t>(port), static_cast<std::uint8_t>(level)});
}

std::unique_ptr<DeviceEvent> make_sms_recv(const char* phone, const void* text, std::size_t n) {
  SmsRecv r;
  // The phone is read up to its first NUL or SMS_PHONE_MAX bytes, so it need not be terminated; a
  // null phone or null text stays empty.
  if (phone) r.phone.assign(phone, strnlen(phone, SMS_PHONE_MAX));
  if (text) r.text.assign(static_cast<const char*>(text), std::min(n, SMS_TEXT_MAX));
  return boxed(std::move(r));
}

std::unique_ptr<DeviceEvent> make_event_cancel() { return boxed(EventCancel{}); }

}  // namespace corvane

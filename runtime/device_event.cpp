// Builders of the packed DeviceEvent records.
#include "runtime/device_event.h"

#include <algorithm>
#include <cstring>

namespace corvane {
namespace {

void put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v & 0xff);
  b[at + 1] = static_cast<std::uint8_t>((v >> 8) & 0xff);
}

std::unique_ptr<DeviceEvent> record(std::uint16_t type, std::size_t size) {
  auto ev = std::make_unique<DeviceEvent>();
  ev->bytes.assign(std::max<std::size_t>(size, 2), 0);
  put16(ev->bytes, 0, type);
  return ev;
}

}  // namespace

std::unique_ptr<DeviceEvent> make_uart_recv(int port, const void* data, std::size_t n) {
  n = std::min(n, UART_RECV_MAX);
  auto ev = record(UART_RECV, 8 + n);
  put16(ev->bytes, 2, static_cast<unsigned>(n));
  put16(ev->bytes, 4, static_cast<unsigned>(port));
  if (n) std::memcpy(ev->bytes.data() + 8, data, n);
  return ev;
}

std::unique_ptr<DeviceEvent> make_timer_out(int id) {
  auto ev = record(TIMER_OUT, 4);
  put16(ev->bytes, 2, static_cast<unsigned>(id));
  return ev;
}

std::unique_ptr<DeviceEvent> make_net_event(int event, int socket, const void* data, std::size_t n) {
  if (event == NET_RECV) n = std::min(n, NET_RECV_MAX);
  else if (event == NET_TIME) n = std::min<std::size_t>(n, 1);
  else n = 0;
  if (!data) n = 0;
  auto ev = record(NET_EVENT, 8 + n);
  put16(ev->bytes, 2, static_cast<unsigned>(event));
  put16(ev->bytes, 4, event == NET_READY ? 0u : static_cast<unsigned>(socket));
  // The length field counts RECV data only; TIME's result byte follows anyway.
  put16(ev->bytes, 6, event == NET_RECV ? static_cast<unsigned>(n) : 0u);
  if (n) std::memcpy(ev->bytes.data() + 8, data, n);
  return ev;
}

std::unique_ptr<DeviceEvent> make_pio_change(int port, int level) {
  auto ev = record(PIO_CHANGE, 4);
  ev->bytes[2] = static_cast<std::uint8_t>(port);
  ev->bytes[3] = static_cast<std::uint8_t>(level);
  return ev;
}

std::unique_ptr<DeviceEvent> make_sms_recv(const char* phone, const void* text, std::size_t n) {
  if (n > 0xffff) n = 0xffff;
  auto ev = record(SMS_RECV, 4 + SMS_PHONE_BYTES + n);
  put16(ev->bytes, 2, static_cast<unsigned>(n));
  if (phone) std::memcpy(ev->bytes.data() + 4, phone, std::min(std::strlen(phone), SMS_PHONE_BYTES));
  if (n) std::memcpy(ev->bytes.data() + 4 + SMS_PHONE_BYTES, text, n);
  return ev;
}

std::unique_ptr<DeviceEvent> make_event_cancel() { return record(EVENT_CANCEL, 2); }

std::unique_ptr<DeviceEvent> make_bare_event(std::uint16_t type) { return record(type, 2); }

}  // namespace corvane

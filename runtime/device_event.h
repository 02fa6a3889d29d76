// DeviceEvent records: what the box's producers (serial readers, sockets,
// timers, the panel, Stop) hand to the script thread, and the message numbers
// that carry records and log text between the threads.
#pragma once

#include <QEvent>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace corvane {

// The box's message numbers, used as QEvent types.
inline constexpr QEvent::Type WM_SCRIPT_LOG = static_cast<QEvent::Type>(2025);
inline constexpr QEvent::Type WM_SCRIPT_BEGIN = static_cast<QEvent::Type>(2026);
inline constexpr QEvent::Type WM_SCRIPT_END = static_cast<QEvent::Type>(2027);
inline constexpr QEvent::Type WM_DEVICE_EVENT = static_cast<QEvent::Type>(3025);

// Record types; the numbers are the script's Event constants.
enum DeviceEventType : std::uint16_t {
  UART_RECV = 0,
  TIMER_OUT = 1,
  NET_EVENT = 2,
  PIO_CHANGE = 3,
  SMS_RECV = 4,
  EVENT_CANCEL = 5,
};

// Net event codes carried in NET_EVENT records.
enum NetEventCode : std::uint16_t {
  NET_ERROR = 0,
  NET_READY = 1,
  NET_CONN_OK = 2,
  NET_CONN_FAIL = 3,
  NET_CONN_CLOSE = 4,
  NET_SEND_OK = 5,
  NET_SEND_FAIL = 6,
  NET_RECV = 7,
  NET_TIME = 8,
};

// Largest payloads a record may carry.
inline constexpr std::size_t UART_RECV_MAX = 1028;
inline constexpr std::size_t NET_RECV_MAX = 256;
inline constexpr std::size_t SMS_PHONE_BYTES = 32;

// One packed little-endian record: a u16 type, then the type's fields
// (UART_RECV and NET_EVENT data start at byte 8). Readers never index past
// the record's own size.
struct DeviceEvent {
  std::vector<std::uint8_t> bytes;

  std::uint16_t type() const { return u16(0); }
  // The u16 at byte offset `at`, or 0 beyond the record.
  std::uint16_t u16(std::size_t at) const {
    return at + 2 <= bytes.size() ? static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8)) : 0;
  }
  std::uint8_t u8(std::size_t at) const { return at < bytes.size() ? bytes[at] : 0; }
  // Up to `n` bytes from offset `at`, clipped to the record.
  std::size_t span(std::size_t at, std::size_t n) const {
    return at >= bytes.size() ? 0 : (n < bytes.size() - at ? n : bytes.size() - at);
  }
};

// Hands the fields Event.get shows for `r` to `f`, in the order the script
// sees them: f.number(name, value), f.bytes(name, data, n) for byte data,
// f.text(name, data, n) for strings, f.flag(name, value). Event.get and a
// trace of the run both read records through this one description.
template <typename F>
void for_each_event_field(const DeviceEvent& r, F& f) {
  const std::uint16_t type = r.type();
  f.number("msg", type);
  switch (type) {
    case UART_RECV:
      f.number("port", r.u16(4));
      f.bytes("data", r.bytes.data() + 8, r.span(8, r.u16(2)));
      break;
    case TIMER_OUT:
      f.number("id", r.u16(2));
      break;
    case NET_EVENT: {
      const std::uint16_t event = r.u16(2);
      f.number("event", event);
      if (event != NET_READY) f.number("id", r.u16(4));
      if (event == NET_RECV) f.bytes("data", r.bytes.data() + 8, r.span(8, r.u16(6)));
      else if (event == NET_TIME) f.flag("result", r.u8(8) != 0);
      break;
    }
    case PIO_CHANGE:
      f.number("port", r.u8(2));
      f.number("level", r.u8(3));
      break;
    case SMS_RECV: {
      const std::size_t phone_n = r.span(4, SMS_PHONE_BYTES);
      const char* phone = reinterpret_cast<const char*>(r.bytes.data()) + 4;
      std::size_t len = 0;
      while (len < phone_n && phone[len] != 0) ++len;
      f.text("phone", phone, len);
      const std::size_t at = 4 + SMS_PHONE_BYTES;
      const std::size_t n = r.span(at, r.u16(2));
      f.text("data", n ? reinterpret_cast<const char*>(r.bytes.data()) + at : "", n);
      break;
    }
    default:
      break;
  }
}

// Builders; each returns a record sized to its payload (longer data is cut to
// the type's maximum).
std::unique_ptr<DeviceEvent> make_uart_recv(int port, const void* data, std::size_t n);
std::unique_ptr<DeviceEvent> make_timer_out(int id);
// For NET_RECV `data` is the received bytes; for NET_TIME pass one result byte.
std::unique_ptr<DeviceEvent> make_net_event(int event, int socket, const void* data = nullptr, std::size_t n = 0);
std::unique_ptr<DeviceEvent> make_pio_change(int port, int level);
std::unique_ptr<DeviceEvent> make_sms_recv(const char* phone, const void* text, std::size_t n);
std::unique_ptr<DeviceEvent> make_event_cancel();
// A record of any type with no payload (tests use it for unknown types).
std::unique_ptr<DeviceEvent> make_bare_event(std::uint16_t type);

// The QEvent that carries a record across threads as WM_DEVICE_EVENT.
class DeviceEventMessage : public QEvent {
 public:
  explicit DeviceEventMessage(std::unique_ptr<DeviceEvent> r) : QEvent(WM_DEVICE_EVENT), record(std::move(r)) {}
  std::unique_ptr<DeviceEvent> record;
};

}  // namespace corvane

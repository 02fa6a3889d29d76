// DeviceEvent records: what the box's producers (serial readers, sockets,
// timers, the panel, Stop) hand to the script thread, and the message numbers
// that carry records and log text between the threads.
#pragma once

#include <QEvent>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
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

// Largest payloads one record carries: a serial read period and a socket
// read are cut into pieces of these sizes.
inline constexpr std::size_t UART_RECV_MAX = 1028;
inline constexpr std::size_t NET_RECV_MAX = 256;
inline constexpr std::size_t SMS_PHONE_MAX = 32;
inline constexpr std::size_t SMS_TEXT_MAX = 0xffff;

// The records, one struct per type, each naming its Event constant. Field
// widths are the box's: 16-bit ports, ids and lengths, 8-bit PIO fields.
struct UartRecv {
  static constexpr DeviceEventType type = UART_RECV;
  std::uint16_t port = 0;
  std::vector<std::uint8_t> data;  // at most UART_RECV_MAX bytes
};
struct TimerOut {
  static constexpr DeviceEventType type = TIMER_OUT;
  std::uint16_t id = 0;
};
struct NetEvent {
  static constexpr DeviceEventType type = NET_EVENT;
  NetEventCode event = NET_ERROR;
  std::uint16_t socket = 0;        // 0 for NET_READY
  std::vector<std::uint8_t> data;  // NET_RECV only, at most NET_RECV_MAX bytes
  bool result = false;             // NET_TIME only
};
struct PioChange {
  static constexpr DeviceEventType type = PIO_CHANGE;
  std::uint8_t port = 0;
  std::uint8_t level = 0;
};
struct SmsRecv {
  static constexpr DeviceEventType type = SMS_RECV;
  std::string phone;  // at most SMS_PHONE_MAX bytes
  std::string text;   // at most SMS_TEXT_MAX bytes
};
struct EventCancel {
  static constexpr DeviceEventType type = EVENT_CANCEL;
};

// A struct rather than a bare alias, so observers can declare it ahead.
struct DeviceEvent {
  std::variant<UartRecv, TimerOut, NetEvent, PioChange, SmsRecv, EventCancel> body;
};

// The Event constant of a record.
inline DeviceEventType event_type(const DeviceEvent& r) {
  return std::visit([](const auto& body) { return body.type; }, r.body);
}

// Hands the fields Event.get shows for `r` to `f`, in the order the script
// sees them: f.number(name, value), f.bytes(name, data, n) for byte data,
// f.text(name, data, n) for strings, f.flag(name, value). Event.get and a
// trace of the run both read records through this one description.
template <typename F>
void for_each_event_field(const DeviceEvent& r, F& f) {
  f.number("msg", event_type(r));
  struct Fields {
    F& f;
    void operator()(const UartRecv& u) {
      f.number("port", u.port);
      f.bytes("data", u.data.data(), u.data.size());
    }
    void operator()(const TimerOut& t) { f.number("id", t.id); }
    void operator()(const NetEvent& n) {
      f.number("event", n.event);
      if (n.event != NET_READY) f.number("id", n.socket);
      if (n.event == NET_RECV) f.bytes("data", n.data.data(), n.data.size());
      else if (n.event == NET_TIME) f.flag("result", n.result);
    }
    void operator()(const PioChange& p) {
      f.number("port", p.port);
      f.number("level", p.level);
    }
    void operator()(const SmsRecv& s) {
      f.text("phone", s.phone.data(), s.phone.size());
      f.text("data", s.text.data(), s.text.size());
    }
    void operator()(const EventCancel&) {}
  };
  std::visit(Fields{f}, r.body);
}

// Builders; longer data is cut to the type's maximum.
std::unique_ptr<DeviceEvent> make_uart_recv(int port, const void* data, std::size_t n);
std::unique_ptr<DeviceEvent> make_timer_out(int id);
// For NET_RECV `data` is the received bytes; for NET_TIME pass one result byte.
std::unique_ptr<DeviceEvent> make_net_event(int event, int socket, const void* data = nullptr, std::size_t n = 0);
std::unique_ptr<DeviceEvent> make_pio_change(int port, int level);
std::unique_ptr<DeviceEvent> make_sms_recv(const char* phone, const void* text, std::size_t n);
std::unique_ptr<DeviceEvent> make_event_cancel();

// The QEvent that carries a record across threads as WM_DEVICE_EVENT.
class DeviceEventMessage : public QEvent {
 public:
  explicit DeviceEventMessage(std::unique_ptr<DeviceEvent> r) : QEvent(WM_DEVICE_EVENT), record(std::move(r)) {}
  std::unique_ptr<DeviceEvent> record;
};

}  // namespace corvane

// Event: hands the next device record to the script as an object.
#include "runtime/modules.h"
#include "runtime/run_observer.h"
#include "runtime/script_host.h"

namespace corvane {
namespace {

void set_num(Engine* e, Value o, const char* name, double d) { set_property(e, o, name, -1, make_number(d)); }

void event_get(Engine* e) {
  std::unique_ptr<DeviceEvent> rec = wait_device_event();
  if (!rec) {
    set_error(e, INTERNAL_ERROR, "no script thread");
    set_return(e, make_undefined());
    return;
  }
  if (RunObserver* obs = run_observer()) obs->event_delivered(*rec);
  Value o = make_object(e);
  add_root(e, &o);
  const DeviceEvent& r = *rec;
  const std::uint16_t type = r.type();
  set_num(e, o, "msg", type);
  switch (type) {
    case UART_RECV: {
      set_num(e, o, "port", r.u16(4));
      std::size_t n = r.span(8, r.u16(2));
      set_property(e, o, "data", -1, make_bytes(e, r.bytes.data() + 8, n));
      break;
    }
    case TIMER_OUT:
      set_num(e, o, "id", r.u16(2));
      break;
    case NET_EVENT: {
      std::uint16_t event = r.u16(2);
      set_num(e, o, "event", event);
      if (event != NET_READY) set_num(e, o, "id", r.u16(4));
      if (event == NET_RECV) {
        std::size_t n = r.span(8, r.u16(6));
        set_property(e, o, "data", -1, make_bytes(e, r.bytes.data() + 8, n));
      } else if (event == NET_TIME) {
        set_property(e, o, "result", -1, make_boolean(r.u8(8) != 0));
      }
      break;
    }
    case PIO_CHANGE:
      set_num(e, o, "port", r.u8(2));
      set_num(e, o, "level", r.u8(3));
      break;
    case SMS_RECV: {
      std::size_t phone_n = r.span(4, SMS_PHONE_BYTES);
      const char* phone = reinterpret_cast<const char*>(r.bytes.data()) + 4;
      std::size_t len = 0;
      while (len < phone_n && phone[len] != 0) ++len;
      set_property(e, o, "phone", -1, make_string(e, phone, static_cast<long>(len)));
      std::size_t at = 4 + SMS_PHONE_BYTES;
      std::size_t n = r.span(at, r.u16(2));
      set_property(e, o, "data", -1,
                   make_string(e, reinterpret_cast<const char*>(r.bytes.data()) + (n ? at : 0), static_cast<long>(n)));
      break;
    }
    case EVENT_CANCEL: {
      set_error(e, USER_CANCELED, "User canceled");
      if (RunContext* ctx = run_context(e))
        for (const RunHook& h : run_hooks())
          if (h.cancel) h.cancel(*ctx);
      break;
    }
    default:
      break;
  }
  remove_root(e, &o);
  set_return(e, o);
}

}  // namespace

void register_event(Engine* e, Value global) {
  Value m = make_object(e);
  set_method(e, m, "get", event_get);
  set_number(e, m, "UART_RECV", UART_RECV);
  set_number(e, m, "TIMER_OUT", TIMER_OUT);
  set_number(e, m, "NET_EVENT", NET_EVENT);
  set_number(e, m, "PIO_CHANGE", PIO_CHANGE);
  set_number(e, m, "SMS_RECV", SMS_RECV);
  set_property(e, global, "Event", -1, m);
}

}  // namespace corvane

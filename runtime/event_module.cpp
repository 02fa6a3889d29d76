// Event: hands the next device record to the script as an object.
#include "runtime/modules.h"
#include "runtime/run_observer.h"
#include "runtime/script_host.h"

namespace corvane {
namespace {

// Puts each field of a record on the script's event object (a rooted
// variable, read afresh after each allocation).
struct ObjectFields {
  Engine* e;
  Value* o;
  void number(const char* name, double d) { set_property(e, *o, name, make_number(d)); }
  void flag(const char* name, bool b) { set_property(e, *o, name, make_boolean(b)); }
  void bytes(const char* name, const std::uint8_t* p, std::size_t n) {
    Value v = make_bytes(e, p, n);
    set_property(e, *o, name, v);
  }
  void text(const char* name, const char* p, std::size_t n) {
    Value v = make_string(e, {p, n});
    set_property(e, *o, name, v);
  }
};

void event_get(Engine* e) {
  std::unique_ptr<DeviceEvent> rec = wait_device_event();
  if (!rec) {
    set_error(e, INTERNAL_ERROR, "no script thread");
    return;
  }
  if (RunObserver* obs = run_observer()) obs->event_delivered(*rec);
  Value o = make_object(e);
  add_root(e, &o);
  ObjectFields fields{e, &o};
  for_each_event_field(*rec, fields);
  if (std::holds_alternative<EventCancel>(rec->body)) {
    set_error(e, USER_CANCELED, "User canceled");
    if (RunContext* ctx = run_context(e))
      for (const RunHook& h : run_hooks())
        if (h.cancel) h.cancel(*ctx);
  }
  remove_root(e, &o);
  set_return(e, o);
}

}  // namespace

void register_event(Engine* e, Value global) {
  Value m = make_module_object(e,
                               {{"get", event_get}},
                               {{"UART_RECV", UART_RECV}, {"TIMER_OUT", TIMER_OUT}, {"NET_EVENT", NET_EVENT},
                                {"PIO_CHANGE", PIO_CHANGE}, {"SMS_RECV", SMS_RECV}});
  set_property(e, global, "Event", m);
}

}  // namespace corvane

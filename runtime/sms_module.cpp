// SMS: messages the workbench only logs.
#include <cstring>
#include <string>

#include "runtime/modules.h"
#include "runtime/script_host.h"

namespace corvane {
namespace {

constexpr std::size_t MAX_PHONE = 30;
constexpr std::size_t MAX_TEXT = 140;

void sms_send(Engine* e) {
  Value phone_v, data_v;
  if (!check_arg(e, 0, "phone", TYPE_STRING, &phone_v) || !check_arg(e, 1, "data", TYPE_STRING, &data_v)) return;
  std::size_t phone_n = 0, data_n = 0;
  const char* phone = get_string(e, &phone_v, &phone_n);
  get_string(e, &data_v, &data_n);
  if (phone_n > MAX_PHONE) {
    set_error(e, BAD_ARGUMENTS, "invalid sms number.");
    return;
  }
  // The number is printed as a C string: it ends at a 0 byte.
  std::string number(phone, strnlen(phone, phone_n));
  post_log_text("SCRIPT:Send short message to " + number + "\r\n");
  set_return(e, make_number(static_cast<double>(data_n < MAX_TEXT ? data_n : MAX_TEXT)));
}

}  // namespace

void register_sms(Engine* e, Value global) {
  Value m = make_module_object(e, {{"send", sms_send}});
  set_property(e, global, "SMS", m);
}

}  // namespace corvane

/*
 * Lists the host serial port names, then the virtual port entry last.
 */
#include "shell/port_choices.h"

#include "runtime/serial_bridge.h"

QStringList serial_chooser_names() {
  QStringList names;
  for (const corvane::SerInfo& info : corvane::list_host_ports()) names << info.port_name;
  names << QString::fromLatin1(VIRTUAL_PORT_CHOICE);
  return names;
}

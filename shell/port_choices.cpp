#include "shell/port_choices.h"

#include <QSerialPortInfo>

QStringList serial_chooser_names() {
  QStringList names;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) names << info.portName();
  names << QStringLiteral("pty");
  return names;
}

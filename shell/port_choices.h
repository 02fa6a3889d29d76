// The names offered by the serial-port choosers: the host's serial ports,
// then the virtual port entry that bridges a UART to a new pseudo-terminal.
#pragma once

#include <QStringList>

inline constexpr const char* VIRTUAL_PORT_CHOICE = "pty";

QStringList serial_chooser_names();

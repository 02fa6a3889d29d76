// The host's network and serial ports are reached through libraries of our
// own (hostio/) that the runtime loads the first time a run needs them: Qt
// Network and Qt SerialPort, and what they pull in (Kerberos, proxy support,
// udev), then cost nothing to a run that never opens a host socket or port.
#pragma once

namespace corvane {

// The entry `symbol` of host library `file`, loaded on first use and kept
// for the life of the process; null (said once on stderr) when the library
// cannot be loaded. Any thread.
void* host_library_entry(const char* file, const char* symbol);

}  // namespace corvane

// The script module UART and its part in every run: the run's port table is
// built from the serial-port choices before the script starts, with UART1
// already open at 115200 8N1.
#pragma once

#include "engine/api.h"
#include "runtime/script_host.h"

namespace corvane {

void register_uart(Engine* e, Value global);
RunHook uart_run_hook();

}  // namespace corvane

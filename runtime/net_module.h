// The script module Net and its part in every run: the four sockets are
// destroyed at the end of the run and at once when the run is stopped.
#pragma once

#include "engine/api.h"
#include "runtime/script_host.h"

namespace corvane {

void register_net(Engine* e, Value global);
RunHook net_run_hook();

}  // namespace corvane

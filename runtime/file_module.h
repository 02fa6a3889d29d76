// The script module File and its part in every run (the four handles start
// free and are closed when the run ends).
#pragma once

#include <QString>

#include "engine/api.h"
#include "runtime/script_host.h"

namespace corvane {

void register_file(Engine* e, Value global);
RunHook file_run_hook();

// The folder that holds INNER and FLASH (corvane-run --storage); empty
// restores the default: $CORVANE_STORAGE when set, else next to the
// executable (or the user's data folder when that is read-only). Takes
// effect at the next run.
void set_storage_folder(const QString& folder);
// The folder runs use now.
QString storage_folder();

}  // namespace corvane

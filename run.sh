#!/usr/bin/env bash
# Installs what is missing, builds, and starts the workbench window.
# Without a display it runs an example script headless instead.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

if [ -x build/shell/corvane ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  exec build/shell/corvane "$@"
fi
if [ -x build/cli/corvane-run ]; then
  echo "No window available here: running examples/hello.js with the headless runner." >&2
  exec build/cli/corvane-run --timeout 5 examples/hello.js
fi
echo "Neither the workbench nor the headless runner is built yet." >&2
exit 1

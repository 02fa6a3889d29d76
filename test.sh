#!/usr/bin/env bash
# Installs what is missing, builds once, runs every test in parallel; then
# builds the Debian package, installs it and checks the installed copy; then
# the engine and toolkit tests again under AddressSanitizer and UBSan; then the
# threaded code's tests under ThreadSanitizer; then a short run of every fuzz
# target.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure --timeout 300
# The Debian package: built, installed, its programs and desktop entry checked.
scripts/check-package.sh build

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure --timeout 600
# Script thread, event queue, serial bridge, sockets and Stop under the
# thread checker; any report fails the test that caused it.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_TSAN=ON >/dev/null
cmake --build build-tsan -j "$jobs"
TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp ignore_noninstrumented_modules=1 second_deadlock_stack=1" \
  ctest --test-dir build-tsan -j "$jobs" --output-on-failure --timeout 600
# Each fuzz target briefly, so they keep building and their oracles hold.
FUZZ_JOBS=$jobs fuzz/run.sh 5
echo "All tests passed."

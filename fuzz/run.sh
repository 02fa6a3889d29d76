#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS seconds
# (default 60), starting from the seed corpus and the dictionaries. Exits
# non-zero on any finding; the input that caused it is left in
# build-fuzz/findings/. New interesting inputs accumulate in build-fuzz/corpus/,
# so a longer campaign later starts where this one stopped.
#
#   fuzz/run.sh 600                 # ten minutes per target
#   FUZZ_JOBS=2 fuzz/run.sh 3600    # two targets at a time, an hour each
#   fuzz/run.sh 60 script_fuzzer    # only the named targets
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=build-fuzz
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

CXX=clang++ CC=clang cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON \
  "${launcher[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in fuzz/*_fuzzer.cpp; do targets+=("$(basename "$t" .cpp)"); done
fi

# Seeds: the script cases and examples serve the engine-driving targets, the
# scenario cases the scenario loader.
seeds() {
  case "$1" in
    script_fuzzer | debug_hook_fuzzer) echo tests/scripts examples fuzz/corpus/script ;;
    scenario_fuzzer) echo tests/scenarios examples/scenarios fuzz/corpus/scenario ;;
    script_loader_fuzzer) echo tests/scripts fuzz/corpus/script_loader ;;
    *) echo "fuzz/corpus/${1%_fuzzer}" ;;
  esac
}
# Dictionaries: a target that reads scripts uses the script one.
dict_of() {
  case "$1" in
    debug_hook_fuzzer) echo fuzz/dict/script.dict ;;
    *) echo "fuzz/dict/${1%_fuzzer}.dict" ;;
  esac
}

run_one() {
  local t=$1
  local corpus="$build/corpus/$t" dict dirs=()
  dict=$(dict_of "$t")
  mkdir -p "$corpus" "$build/findings"
  for d in $(seeds "$t"); do [ -d "$d" ] && dirs+=("$d"); done
  local args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536
              -artifact_prefix="$build/findings/$t-" -print_final_stats=1)
  [ -f "$dict" ] && args+=(-dict="$dict")
  if "$build/fuzz/$t" "${args[@]}" "$corpus" "${dirs[@]}" >"$build/$t.log" 2>&1; then
    echo "$t: $(grep -E '^stat::number_of_executed_units' "$build/$t.log" | awk '{print $2}') runs," \
         "coverage $(grep -oE 'cov: [0-9]+' "$build/$t.log" | tail -1 | awk '{print $2}') edges, nothing found"
  else
    echo "$t: FINDING (see $build/$t.log and $build/findings/)"
    tail -n 40 "$build/$t.log"
    return 1
  fi
}

export -f run_one seeds dict_of
export build seconds
status=0
printf '%s\n' "${targets[@]}" | xargs -P "${FUZZ_JOBS:-1}" -I{} bash -c 'run_one {}' || status=1
exit $status

#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/targets) with Clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for SECONDS (default 60), JOBS at a time (default 2).
# Prints one line per target: "name: executions, crashes". New inputs go to <build>/fuzz-work/<name>;
# a crash is kept in <build>/fuzz-findings/<name>/ with libFuzzer's report beside it. A mended crash's
# input belongs in fuzz/corpus/<name>/, where ctest replays it.
#   tools/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
shift || true
BUILD=${BUILD_DIR:-build-fuzz}
JOBS=${JOBS:-2}
export CC=${CC:-clang} CXX=${CXX:-clang++}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/targets/*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

# -O1: the fuzzer needs speed more than the debugger needs every variable.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=ON -DQM_FUZZ=ON \
  -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" >/dev/null
nice cmake --build "$BUILD" -j"$JOBS" --target "${targets[@]/#/fuzz_}"

export QT_QPA_PLATFORM=offscreen
# Qt keeps caches for the life of the process: not leaks.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

run_one() {
  local name=$1
  local work="$BUILD/fuzz-work/$name" findings="$BUILD/fuzz-findings/$name"
  mkdir -p "$work" "$findings"
  nice "$BUILD/bin/fuzz_$name" "$work" "fuzz/corpus/$name" -dict="fuzz/dict/$name.dict" \
    -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=4096 -detect_leaks=0 -print_final_stats=1 \
    -artifact_prefix="$findings/" >"$findings/fuzz.log" 2>&1 || true
}

running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

for name in "${targets[@]}"; do
  findings="$BUILD/fuzz-findings/$name"
  execs=$(grep -ho 'stat::number_of_executed_units: [0-9]*' "$findings/fuzz.log" | tail -1 | awk '{print $2}')
  if [ -z "$execs" ]; then
    # a crash ends the run before the final statistics: the last status line has the count
    execs=$(grep -o '#[0-9]*' "$findings/fuzz.log" | tail -1 | tr -d '#')
  fi
  crashes=$(find "$findings" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  echo "$name: ${execs:-0} executions, $crashes crashes"
done

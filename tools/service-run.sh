#!/usr/bin/env bash
# The random service test on N new seeds (default 100) instead of the fixed seeds of the normal
# test run: the register, its payment screen (cash, card, EBT, tips, dual pricing), the discount
# and split dialogs, the pickers, Open Checks, the order history's voids and refunds, the tables
# list and floor plan, the lock, sign-out and sign-in and restarts worked in random order against
# the fake terminal and back office (card sales whose start gets no answer among them); after
# every action the money is checked. The seeds are shared out over JOBS processes side by side
# (default: four per core in the optimised build, two under the sanitizers), each on its own
# home folder and ports. Prints the result line: the
# seeds and actions run and that every invariant held, or the failing seeds (each replays alone
# with QM_SERVICE_SEED=<seed>).
# Uses the build in BUILD_DIR (default build, under the sanitizers; BUILD_DIR=build-service is an
# optimised build without them, configured here when missing); FIRST names the first seed (default:
# from the time).
#   tools/service-run.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-100}
BUILD=${BUILD_DIR:-build}
if [ "$BUILD" = build-service ] && [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC=${CC:-clang} CXX=${CXX:-clang++} cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=OFF \
    -DQM_BUILD_BENCH=OFF -DQM_TEST_CODE_DEBUG_INFO=OFF -DCMAKE_CXX_FLAGS="-O1" -DCMAKE_CXX_FLAGS_DEBUG="-g0" \
    -DCMAKE_C_FLAGS_DEBUG="-g0" >/dev/null
fi
FIRST=${FIRST:-$(( $(date +%s) % 1000000 * 100 ))}
# A seed spends most of its time waiting on its loopback peers and its timers (about an eighth of a
# core busy in the optimised build, under half under the sanitizers): several run on each core.
if [ "$BUILD" = build-service ]; then per_core=4; else per_core=2; fi
JOBS=${JOBS:-$(( $(nproc) * per_core ))}
if [ "$JOBS" -gt "$RUNS" ]; then JOBS=$RUNS; fi
if [ "$JOBS" -lt 1 ]; then JOBS=1; fi
nice cmake --build "$BUILD" -j2 --target test_service
export QT_QPA_PLATFORM=offscreen
# A smaller quarantine, no fill of new blocks and no periodic return of freed memory to the system:
# a seed then spends about 40 % less processor time, a third of it before in the kernel (page faults,
# TLB flushes); a use after free of a recent block is still caught.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:allocator_release_to_os_interval_ms=-1:quarantine_size_mb=32:max_malloc_fill_size=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
dir=$(mktemp -d)
per=$(( (RUNS + JOBS - 1) / JOBS ))
for ((j = 0; j < JOBS; j++)); do
  n=$(( RUNS - j * per < per ? RUNS - j * per : per ))
  if [ "$n" -le 0 ]; then break; fi
  ( status=0
    QM_SERVICE_RUNS=$n QM_SERVICE_FIRST=$(( FIRST + j * per )) "$BUILD/bin/test_service" --gtest_filter='ServiceRun.*' \
      >"$dir/$j.log" 2>&1 || status=$?
    echo "$status" >"$dir/$j.status" ) &
done
wait
seeds=0 actions=0 refused=0 charges=0 faults=0 restarts=0
failed=()
for log in "$dir"/*.log; do
  j=$(basename "$log" .log)
  line=$(grep '^service run:' "$log" | tail -1 || true)
  if [ -z "$line" ]; then
    # the process ended in the middle of a seed (a sanitizer's report, a crash): that seed failed,
    # and the seeds after it in that process did not run
    grep -E 'ERROR: AddressSanitizer|runtime error' "$log" | head -5 || true
    seed=$(grep -o 'RUN      \] ServiceRun.Seed[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
    failed+=("${seed:-?}: the run ended (exit $(cat "$dir/$j.status"); log: $log)")
    continue
  fi
  read -r -a n <<<"$(grep -o '[0-9]\+' <<<"$line" | tr '\n' ' ')"
  seeds=$(( seeds + n[0] )); actions=$(( actions + n[1] ))
  if grep -q 'FAILED' <<<"$line"; then
    grep -E '^service run seed' "$log" | head -10 || true
    failed+=("$(sed -e 's/^.*FAILED: //' -e 's/ (replay one with.*$//' <<<"$line") (log: $log)")
  elif [ "$(cat "$dir/$j.status")" != 0 ]; then
    # every invariant held but a test of the process failed: that is a failure too
    seed=$(grep -o 'FAILED  \] ServiceRun.Seed[0-9]*' "$log" | head -1 | grep -o '[0-9]*$' || true)
    failed+=("${seed:-?}: a test failed (exit $(cat "$dir/$j.status"); log: $log)")
  else
    refused=$(( refused + n[2] )); charges=$(( charges + n[3] )); faults=$(( faults + n[4] )); restarts=$(( restarts + n[5] ))
    rm -f "$log"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  list=$(printf '%s; ' "${failed[@]}")
  echo "service run: $seeds seeds, $actions actions from seed $FIRST: FAILED: ${list%; } (replay one with QM_SERVICE_SEED=<seed>)"
  exit 1
fi
rm -rf "$dir"
echo "service run: $seeds seeds, $actions actions from seed $FIRST in $JOBS processes ($refused refused by the till," \
  "$charges card charges, $faults back-office faults, $restarts kills and restarts): every invariant held"

#!/usr/bin/env bash
# The random service test on N new seeds (default 100) instead of the fixed seeds of the normal
# test run: the register, its payment screen, the split dialog, the pickers, Open Checks, sign-out
# and sign-in and restarts worked in random order against the fake terminal and back office; after
# every action the money is checked. Prints the result line: the seeds and actions run and that
# every invariant held, or the failing seeds (each replays alone with QM_SERVICE_SEED=<seed>).
# Uses the build in BUILD_DIR (default build); FIRST names the first seed (default: from the time).
#   tools/service-run.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-100}
BUILD=${BUILD_DIR:-build}
FIRST=${FIRST:-$(( $(date +%s) % 1000000 * 100 ))}
nice cmake --build "$BUILD" -j2 --target test_service
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=$(mktemp)
status=0
QM_SERVICE_RUNS=$RUNS QM_SERVICE_FIRST=$FIRST "$BUILD/bin/test_service" --gtest_filter='ServiceRun.*' >"$log" 2>&1 || status=$?
if ! grep -q '^service run:' "$log"; then
  # the process ended in the middle of a seed (a sanitizer's report, a crash): that seed failed
  grep -E 'ERROR: AddressSanitizer|runtime error|service run seed' "$log" | head -20 || true
  seed=$(grep -o 'RUN      \] ServiceRun.Seed[0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  echo "service run: FAILED: the run ended in seed ${seed:-?} (exit $status; replay it with QM_SERVICE_SEED=${seed:-?}; full log: $log)"
  exit 1
fi
if [ "$status" -ne 0 ]; then
  grep -E '^service run seed' "$log" | head -40 || true
  echo "(full log: $log)"
  grep '^service run:' "$log" | tail -1
  exit 1
fi
grep '^service run:' "$log" | tail -1
rm -f "$log"

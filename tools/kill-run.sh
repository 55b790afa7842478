#!/usr/bin/env bash
# The checkout crash test with N kills (default 1000) instead of the 100 of the normal test run:
# tills recording cash sales, split checks paid part by part and card sales approved for less paid
# up in cash are killed with SIGKILL at random points; after each kill every sale (every part) a
# till reported is in its file once with a unique invoice number, the parts of each closed split
# check add up to it and the tenders of each sale paid up in cash add up to it, and at the end
# every sale reaches the server once. Prints the result line. Uses the build in BUILD_DIR (default build).
#   tools/kill-run.sh [N]
set -euo pipefail
cd "$(dirname "$0")/.."
KILLS=${1:-1000}
BUILD=${BUILD_DIR:-build}
nice cmake --build "$BUILD" -j2 --target test_orders
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
log=$(mktemp)
status=0
QM_CHECKOUT_KILLS=$KILLS "$BUILD/bin/test_orders" \
  --gtest_filter=CheckoutCrash.KilledTillKeepsEveryReportedSaleOnceAndSendsItOnce >"$log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^checkout kill run:' "$log"; then
  grep -E 'Failure|Expected|Which is|round [0-9]+' "$log" | head -40 || true
  echo "checkout kill run: FAILED after $KILLS kills requested (full log: $log)"
  exit 1
fi
grep '^checkout kill run:' "$log"
rm -f "$log"

#!/usr/bin/env bash
# Installs, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test; the money
# groups are also built with GCC and run again.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

# The program must behave the same built with GCC, Debian's default compiler, whose code for
# coroutines differs from Clang's (an awaiter copied, a temporary destroyed twice): only running shows
# it. The groups that take and record money (register, orders and the service run's seeds) are built
# with GCC and AddressSanitizer and run. The build goes beside the Clang build and its tests at the
# lowest priority, on the processor time they leave (the tests wait on loopback peers and child
# programs about half the time); its tests run after theirs. Without UndefinedBehaviorSanitizer: the
# Clang build has it, and under GCC it made the build about half again as long.
GCC_BUILD=${GCC_BUILD_DIR:-build-gcc}
GCC_GROUPS=(test_register test_orders test_service)
gcc_build() {
  CC=gcc CXX=g++ cmake -S . -B "$GCC_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON \
    -DQM_SANITIZE_UNDEFINED=OFF -DQM_TEST_CODE_DEBUG_INFO=OFF -DQM_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-O0" -DCMAKE_CXX_FLAGS_DEBUG="-g0" -DCMAKE_C_FLAGS_DEBUG="-g0"
  cmake --build "$GCC_BUILD" -j"$(nproc)" --target "${GCC_GROUPS[@]}"
}
# GCC 12 destroys an aggregate temporary built inside a co_await expression twice; this finds one
# before anything is built.
python3 tools/await_temporaries.py app common engine plugins host tests tools bench fuzz

# A QCoro coroutine reaches its awaiter through a reference, and GCC 12 suspends a copy of it: a
# coroutine awaiting a named awaiter or `*p` is not woken through the original. Every awaiter of ours carries a
# MoveOnlyAwaiter member (app/src/core/move_only_awaiter.h), which makes that copy an error of the
# GCC build; this finds awaiters without one.
awaiters_move_only() {
  local files f awaiters members missing=0
  files=$(grep -rlE --include='*.h' --include='*.cpp' '\bawait_suspend[[:space:]]*\(' app common engine plugins host || true)
  for f in $files; do
    awaiters=$(grep -cE '\bawait_suspend[[:space:]]*\(' "$f" || true)
    members=$(grep -cE '^[[:space:]]*MoveOnlyAwaiter[[:space:]]+[A-Za-z_]' "$f" || true)
    if [ "$members" -lt "$awaiters" ]; then
      echo "error: $f: $awaiters awaiters but $members MoveOnlyAwaiter members" >&2
      missing=1
    fi
  done
  return "$missing"
}
awaiters_move_only

gcc_pid=""
gcc_log=$(mktemp)
if command -v g++ >/dev/null; then
  # A process group of its own, so that a failed build or test run takes the check down with it.
  # A new session is also a scheduling group of its own where the kernel groups sessions, in which
  # nice counts for nothing against other groups: that group's own priority is lowered instead.
  export -f gcc_build
  export GCC_BUILD GCC_GROUPS_LIST="${GCC_GROUPS[*]}"
  setsid -w nice -n 19 bash -c 'echo 19 2>/dev/null >/proc/self/autogroup || true; set -euo pipefail
    read -r -a GCC_GROUPS <<<"$GCC_GROUPS_LIST"; gcc_build' >"$gcc_log" 2>&1 &
  gcc_pid=$!
fi
trap '[ -z "$gcc_pid" ] || kill -- "-$gcc_pid" 2>/dev/null || true; rm -f "$gcc_log"' EXIT

# Clang compiles this code in about half the time GCC takes; the tests and the program use the same one.
if command -v clang++ >/dev/null; then export CC=${CC:-clang} CXX=${CXX:-clang++}; fi
BUILD=${BUILD_DIR:-build-ci}
# -O0 -g1: the sanitizers catch the same faults, the build costs about half of -O1 -g, and the
# stack traces still name files and lines. ccache and mold are used when installed (cmake/build_speed.cmake).
# Tests, benchmarks, fuzz programs and tools go without line tables (their failures name their
# own file and line); the program's code keeps them for the sanitizers' stack traces.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON -DQM_TEST_CODE_DEBUG_INFO=OFF \
  -DCMAKE_CXX_FLAGS="-O0" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1"
cmake --build "$BUILD" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The tests' databases and files go to a memory file system when there is one: every commit is
# synced to disk, as the till's must be, and a disk made the run about a tenth longer.
tests_tmp=""
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  tests_tmp=$(mktemp -d /dev/shm/quillmart-tests.XXXXXX)
  export TMPDIR=$tests_tmp
fi
# One test more than there are cores: a test waits on loopback peers and child programs about a
# fifth of its time.
tests_rc=0
(cd "$BUILD" && ctest --output-on-failure -j"$(( $(nproc) + 1 ))" --timeout 300) || tests_rc=$?
if [ "$tests_rc" -ne 0 ]; then
  if [ -n "$tests_tmp" ]; then rm -rf "$tests_tmp"; fi
  exit "$tests_rc"
fi

if [ -n "$gcc_pid" ]; then
  echo "Waiting for the GCC build"
  gcc_rc=0
  wait "$gcc_pid" || gcc_rc=$?
  gcc_pid=""
  tail -n 5 "$gcc_log"
  if [ "$gcc_rc" -ne 0 ]; then
    echo "The GCC build failed:"
    grep -E -B2 -A8 'error|Error' "$gcc_log" | head -n 200
    if [ -n "$tests_tmp" ]; then rm -rf "$tests_tmp"; fi
    exit "$gcc_rc"
  fi
  # the money groups' tests as ctest lists them, each labelled with its binary
  echo "The money groups built with GCC: ${GCC_GROUPS[*]}"
  labels=$(IFS='|'; echo "^(${GCC_GROUPS[*]})\$")
  (cd "$GCC_BUILD" && ctest --output-on-failure -j"$(( $(nproc) + 1 ))" --timeout 300 --no-tests=error -L "$labels") || tests_rc=$?
fi
if [ -n "$tests_tmp" ]; then rm -rf "$tests_tmp"; fi
exit "$tests_rc"

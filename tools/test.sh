#!/usr/bin/env bash
# Installs, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh

# The program must also build with GCC, Debian's default compiler, which rejects code that Clang
# takes (awaited temporaries among it). The application module holds nearly all of our code; GCC's
# front end checks every file of it (tools/syntax_only.sh), without the code generation that nothing
# here would run. It runs beside the sanitizer build and the tests at the lowest priority, on the
# processor time they leave (the tests wait on loopback peers and child programs about half the time).
gcc_check() {
  local dir=${GCC_BUILD_DIR:-build-gcc-check}
  CC=gcc CXX=g++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_BUILD_TESTS=OFF \
    -DQM_BUILD_BENCH=OFF -DQM_MOC=OFF -DCMAKE_CXX_FLAGS="-O0" -DCMAKE_CXX_FLAGS_DEBUG="-g0" -DCMAKE_C_FLAGS_DEBUG="-g0" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$PWD/tools/syntax_only.sh" -DCMAKE_C_COMPILER_LAUNCHER="$PWD/tools/syntax_only.sh"
  # set -e sees neither a failed ninja inside a process substitution nor an empty list: an empty
  # list would check nothing and pass
  local inputs objects
  inputs=$(ninja -C "$dir" -t inputs app)
  mapfile -t objects < <(grep '\.o$' <<<"$inputs" || true)
  if [ "${#objects[@]}" -eq 0 ]; then
    echo "error: the GCC check found no object files of app to check" >&2
    return 1
  fi
  cmake --build "$dir" -j"$(nproc)" --target "${objects[@]}"
}
# A QCoro coroutine reaches its awaiter through a reference, and GCC 12 suspends a copy of it: a
# coroutine awaiting a named awaiter or `*p` is not woken through the original. Every awaiter of ours carries a
# MoveOnlyAwaiter member (app/src/core/move_only_awaiter.h), which makes that copy an error of the
# GCC check; this finds awaiters without one.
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
  export -f gcc_check
  setsid -w nice -n 19 bash -c 'echo 19 2>/dev/null >/proc/self/autogroup || true; set -euo pipefail; gcc_check' \
    >"$gcc_log" 2>&1 &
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
if [ -n "$tests_tmp" ]; then rm -rf "$tests_tmp"; unset TMPDIR; fi
if [ "$tests_rc" -ne 0 ]; then exit "$tests_rc"; fi

if [ -n "$gcc_pid" ]; then
  echo "Waiting for the GCC check"
  gcc_rc=0
  wait "$gcc_pid" || gcc_rc=$?
  gcc_pid=""
  tail -n 5 "$gcc_log"
  if [ "$gcc_rc" -ne 0 ]; then
    echo "The GCC check failed:"
    grep -E -B2 -A8 'error|Error' "$gcc_log" | head -n 200
    exit "$gcc_rc"
  fi
fi

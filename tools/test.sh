#!/usr/bin/env bash
# Installs, builds with AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
# Clang compiles this code in about half the time GCC takes; the tests and the program use the same one.
if command -v clang++ >/dev/null; then export CC=${CC:-clang} CXX=${CXX:-clang++}; fi
BUILD=${BUILD_DIR:-build-ci}
# -O0 -g1: the sanitizers catch the same faults, the build costs about half of -O1 -g, and the
# stack traces still name files and lines. ccache and mold are used when installed (cmake/build_speed.cmake).
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON \
  -DCMAKE_CXX_FLAGS="-O0" -DCMAKE_CXX_FLAGS_DEBUG="-g1" -DCMAKE_C_FLAGS_DEBUG="-g1"
cmake --build "$BUILD" -j"$(nproc)"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$BUILD" && ctest --output-on-failure -j"$(nproc)" --timeout 300)
# The program must also build with GCC, Debian's default compiler, which rejects code that Clang
# takes (awaited temporaries among it). The application module holds nearly all of our code; GCC's
# front end checks every file of it (tools/syntax_only.sh), without the code generation that nothing
# here would run.
if command -v g++ >/dev/null; then
  GCC_BUILD=${GCC_BUILD_DIR:-build-gcc-check}
  CC=gcc CXX=g++ cmake -S . -B "$GCC_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQM_BUILD_TESTS=OFF \
    -DQM_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="-O0" -DCMAKE_CXX_FLAGS_DEBUG="-g0" -DCMAKE_C_FLAGS_DEBUG="-g0" \
    -DCMAKE_CXX_COMPILER_LAUNCHER="$PWD/tools/syntax_only.sh" -DCMAKE_C_COMPILER_LAUNCHER="$PWD/tools/syntax_only.sh"
  mapfile -t objects < <(ninja -C "$GCC_BUILD" -t inputs app | grep '\.o$')
  cmake --build "$GCC_BUILD" -j"$(nproc)" --target "${objects[@]}"
fi

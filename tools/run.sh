#!/usr/bin/env bash
# Installs, builds a release, starts the back-office simulator on 127.0.0.1 and the program against it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
BUILD=${BUILD_DIR:-build}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF
cmake --build "$BUILD" -j"$(nproc)"
if [ -x "$BUILD/bin/quillmart_backoffice" ]; then
  "$BUILD/bin/quillmart_backoffice" --port 8077 &
  SIM=$!
  trap 'kill $SIM 2>/dev/null || true' EXIT
  export QM_DEMO_SERVER="http://127.0.0.1:8077"
  # The register's server status dot asks the simulator instead of the maker's site.
  export QM_STATUS_ORIGIN="http://127.0.0.1:8077"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec xvfb-run -a "$BUILD/bin/quillmart" "$@"
fi
"$BUILD/bin/quillmart" "$@"

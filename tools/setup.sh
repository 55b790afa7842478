#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test and run.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES=(
  build-essential clang libclang-rt-dev cmake ninja-build pkg-config mold
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-websockets-dev qt6-httpserver-dev
  qt6-multimedia-dev qt6-pdf-dev qt6-connectivity-dev qt6-qpa-plugins libqt6svg6 qcoro-qt6-dev
  nlohmann-json3-dev libsqlite3-dev libsqlite3-0 libssl-dev libcups2-dev cups cups-client cups-bsd
  libgtest-dev libgmock-dev libbenchmark-dev libgl-dev
  xvfb xauth fonts-dejavu-core
  g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
  php-cli python3
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

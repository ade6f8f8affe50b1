#!/usr/bin/env bash
# Configures and builds both trees: $KX_BUILD_DIR/host (native) and
# $KX_BUILD_DIR/win32 (MinGW i686). KX_BUILD_DIR defaults to build/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
b=${KX_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$b/host" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$b/host" -j"$jobs"
cmake -S . -B "$b/win32" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DKX_HOST_BIN="$b/host/bin" >/dev/null
cmake --build "$b/win32" -j"$jobs"

#!/usr/bin/env bash
# Configures and builds both trees: build/host (native) and build/win32 (MinGW i686).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build/host -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/host -j"$jobs"
cmake -S . -B build/win32 -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DKX_HOST_BIN="$root/build/host/bin" >/dev/null
cmake --build build/win32 -j"$jobs"

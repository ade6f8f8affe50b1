#!/usr/bin/env bash
# Configures and builds both trees: $KX_BUILD_DIR/host (native) and
# $KX_BUILD_DIR/win32 (MinGW i686). KX_BUILD_DIR defaults to build/.
# When ccache is installed it caches the compiles (paths relative to the
# checkout, so several checkouts share the cache).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
b=${KX_BUILD_DIR:-$root/build}
jobs=$(nproc 2>/dev/null || echo 2)
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$b/host" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" >/dev/null
cmake --build "$b/host" -j"$jobs"
cmake -S . -B "$b/win32" -DCMAKE_BUILD_TYPE=Release "${launcher[@]}" \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DKX_HOST_BIN="$b/host/bin" >/dev/null
cmake --build "$b/win32" -j"$jobs"

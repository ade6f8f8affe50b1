#!/usr/bin/env bash
# Builds both trees and runs every test: the host unit tests, then the Win32
# tests and end-to-end scenarios under Wine on a display of their own.
# Extra arguments go to the Win32 ctest run (e.g. -R e2e_test_extract).
set -euo pipefail
kx_root=$(cd "$(dirname "$0")/.." && pwd)
cd "$kx_root"
b=${KX_BUILD_DIR:-$kx_root/build}
export KX_WINEPREFIX=${KX_WINEPREFIX:-$b/wineprefix}
./scripts/install-deps.sh
./scripts/build.sh
. ./scripts/wine-env.sh
trap kx_wine_stop EXIT
kx_wine_start
ctest --test-dir "$b/host" --output-on-failure -j2
ctest --test-dir "$b/win32" --output-on-failure "$@"

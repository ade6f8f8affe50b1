#!/usr/bin/env bash
# Builds both trees and runs every test: the host unit tests, then the Win32
# tests and end-to-end scenarios under Wine on a display of their own.
set -euo pipefail
kx_root=$(cd "$(dirname "$0")/.." && pwd)
cd "$kx_root"
./scripts/install-deps.sh
./scripts/build.sh
. ./scripts/wine-env.sh
trap kx_wine_stop EXIT
kx_wine_start
ctest --test-dir build/host --output-on-failure -j2
ctest --test-dir build/win32 --output-on-failure "$@"

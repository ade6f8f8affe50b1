#!/usr/bin/env bash
# The idle agent between checks: CPU time and working set of the real agent
# copy over 60 s under Wine, next to a floor program with only a hidden window
# and a one-second timer.
#
#   bench/agent_idle.sh [SECONDS]        (KX_BUILD_DIR: the build folder, default build/)
set -euo pipefail
kx_root=$(cd "$(dirname "$0")/.." && pwd)
cd "$kx_root"
b=${KX_BUILD_DIR:-$kx_root/build}
[ -x "$b/win32/bin/fixtures/idle_timer_gui.exe" ] || { echo "agent_idle: build first" >&2; exit 1; }
export KX_WINEPREFIX=${KX_WINEPREFIX:-$b/wineprefix}
. ./scripts/wine-env.sh
trap kx_wine_stop EXIT
kx_wine_start
export KX_WIN_BIN="$b/win32/bin" KX_HOST_BIN="$b/host/bin" KX_SOURCE_DIR="$kx_root"
python3 bench/agent_idle.py "${1:-60}"

#!/usr/bin/env bash
# Peak memory of the stub's extraction of one 1.5 GiB entry against a package
# of one small file, under Wine in the same run. Needs both trees built
# (scripts/build.sh) and about 3.5 GiB free below the work folder (KX_BENCH_WORK,
# default /tmp). KX_BUILD_DIR picks the build folder (default build/).
set -euo pipefail
kx_root=$(cd "$(dirname "$0")/.." && pwd)
b=${KX_BUILD_DIR:-$kx_root/build}
export KX_WINEPREFIX=${KX_WINEPREFIX:-$b/wineprefix}
. "$kx_root/scripts/wine-env.sh"
work=$(mktemp -d "${KX_BENCH_WORK:-/tmp}/kx-memory-bench.XXXXXX")
cleanup() { rm -rf "$work"; kx_wine_stop; }
trap cleanup EXIT
kx_wine_start
python3 "$kx_root/bench/extract_memory_bench.py" --kxpack "$b/host/bin/kxpack" --stub "$b/win32/bin/stub.exe" \
  --fixtures "$b/win32/bin/fixtures" --work "$work" --runs "${KX_BENCH_RUNS:-2}"

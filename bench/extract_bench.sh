#!/usr/bin/env bash
# Extraction throughput of the stub's extraction against the floor program,
# both under Wine on this machine in the same run. Needs both trees built
# (scripts/build.sh). KX_BUILD_DIR picks the build folder (default build/),
# KX_BENCH_RUNS the runs per program and workload (default 3), KX_BENCH_WORKLOADS
# a subset (e.g. "mixed" or "zeros1,zeros8"), KX_BENCH_TARGET the folder the
# files are extracted to (default: /dev/shm when it exists, so that both
# programs write to memory and the disk's write-back stays out of the ratio;
# set it to a disk folder to include the disk).
set -euo pipefail
kx_root=$(cd "$(dirname "$0")/.." && pwd)
b=${KX_BUILD_DIR:-$kx_root/build}
export KX_WINEPREFIX=${KX_WINEPREFIX:-$b/wineprefix}
. "$kx_root/scripts/wine-env.sh"
work=$(mktemp -d /tmp/kx-extract-bench.XXXXXX)
cleanup() { rm -rf "$work"; kx_wine_stop; }
trap cleanup EXIT
kx_wine_start
target=${KX_BENCH_TARGET:-}
if [ -z "$target" ] && [ -d /dev/shm ]; then target=/dev/shm; fi
python3 "$kx_root/bench/extract_bench.py" --target-root "${target:-$work}" --kxpack "$b/host/bin/kxpack" --stub "$b/win32/bin/stub.exe" \
  --fixtures "$b/win32/bin/fixtures" --work "$work" --runs "${KX_BENCH_RUNS:-3}" \
  --workloads "${KX_BENCH_WORKLOADS:-mixed,zeros1,zeros8}"

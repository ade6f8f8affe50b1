#!/usr/bin/env bash
# Extraction throughput of the stub's extraction against the floor program,
# both under Wine on this machine in the same run, written to disk and to
# memory. Needs both trees built (scripts/build.sh). KX_BUILD_DIR picks the
# build folder (default build/), KX_BENCH_RUNS the runs per program, workload
# and target (default 5), KX_BENCH_WORKLOADS a subset (default "mixed,small";
# also "zeros1", "zeros8"), KX_BENCH_TARGETS the targets as NAME:FOLDER pairs
# (default: disk in a work folder below /tmp, and memory in /dev/shm when it
# exists). The stub also runs under a shown window with its progress bars, as
# a setup does; KX_BENCH_WINDOW=0 leaves that out.
set -euo pipefail
kx_root=$(cd "$(dirname "$0")/.." && pwd)
b=${KX_BUILD_DIR:-$kx_root/build}
export KX_WINEPREFIX=${KX_WINEPREFIX:-$b/wineprefix}
. "$kx_root/scripts/wine-env.sh"
work=$(mktemp -d /tmp/kx-extract-bench.XXXXXX)
shm=""
cleanup() { rm -rf "$work"; [ -z "$shm" ] || rm -rf "$shm"; kx_wine_stop; }
trap cleanup EXIT
kx_wine_start
targets=${KX_BENCH_TARGETS:-}
if [ -z "$targets" ]; then
  targets="disk:$work/out"
  if [ -d /dev/shm ]; then
    shm=$(mktemp -d /dev/shm/kx-extract-bench.XXXXXX)
    targets="$targets,memory:$shm"
  fi
fi
python3 "$kx_root/bench/extract_bench.py" --targets "$targets" --kxpack "$b/host/bin/kxpack" \
  --stub "$b/win32/bin/stub.exe" --fixtures "$b/win32/bin/fixtures" --work "$work" \
  --runs "${KX_BENCH_RUNS:-5}" --workloads "${KX_BENCH_WORKLOADS:-mixed,small}" $([ "${KX_BENCH_WINDOW:-1}" = 0 ] || echo --window)

#!/usr/bin/env bash
# Throughput of HTTP_DownloadFile_Incremental against its reference, in one
# run: a file from a local HTTP server on 127.0.0.1, fetched under Wine by
#   - the reference: a plain WinINet reader (download_floor.exe: one request,
#     1 MiB reads, one open file, no window, no progress);
#   - the same reader after the pre-connect that the stub's download makes
#     first (the URL opened and closed again): under Wine closing that request
#     reads the rest of its body, so this shows what the pre-connect costs;
#   - the stub's download into a file with the stub's progress bars and window
#     (download_run.exe, as the stub downloads);
#   - the stub's download into a file without progress bar;
#   - the stub's download into memory without progress bar.
# The modes take turns within each round, so that a busy machine slows them
# alike; every run prints its time, and the summary gives the best rate of each
# mode and its ratio to the best rate of the reference.
#
#   bench/download_bench.sh [SIZE_MB]    (default 50; KX_BUILD_DIR: build folder, default build/)
#   ROUNDS=n  rounds (default 5)
set -euo pipefail
kx_root=$(cd "$(dirname "$0")/.." && pwd)
cd "$kx_root"
b=${KX_BUILD_DIR:-$kx_root/build}
size_mb=${1:-50}
rounds=${ROUNDS:-5}
fixtures="$b/win32/bin/fixtures"
for f in download_run.exe download_floor.exe; do
  [ -x "$fixtures/$f" ] || { echo "download_bench: build first ($fixtures/$f missing)" >&2; exit 1; }
done
export KX_WINEPREFIX=${KX_WINEPREFIX:-$b/wineprefix}

work=$(mktemp -d /tmp/kx-download-bench.XXXXXX)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  kx_wine_stop
  rm -rf "$work"
}
. ./scripts/wine-env.sh
trap cleanup EXIT
kx_wine_start

mkdir -p "$work/www" "$work/out"
head -c $((size_mb * 1048576)) /dev/urandom > "$work/www/big.bin"
python3 tests/e2e/httpserver.py "$work/www" "$work/port" 3600 &
server_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/big.bin"
bytes=$((size_mb * 1048576))
target='Z:'$(echo "$work/out/big.bin" | tr / '\\')
wine "$fixtures/download_floor.exe" "$url" "$target" >/dev/null  # warm up Wine and the page cache

declare -A best=()
labels=("reference: plain WinINet reader" "reader after a pre-connect" "file, stub progress window"
        "file, no progress window" "memory, no progress window")
run() {  # label, program, target, switches...
  local label=$1 program=$2 tgt=$3
  shift 3
  rm -f "$work/out/"*
  local out ms error rate extra=""
  out=$(wine "$fixtures/$program" "$url" "$tgt" "$@" | tr -d '\r')
  ms=$(echo "$out" | sed -n 's/^MS=//p')
  error=$(echo "$out" | sed -n 's/^ERROR=//p')
  [ -z "$error" ] || { echo "  $label: ERROR $error"; return; }
  if [ "$tgt" != - ] && ! cmp -s "$work/www/big.bin" "$work/out/big.bin"; then
    echo "  $label: the file differs from the served one"; return
  fi
  rate=$(python3 -c "print('%.1f' % ($bytes / 1048576 / max($ms, 1) * 1000))")
  steps=$(echo "$out" | sed -n 's/^STEPS=//p')
  [ -n "$steps" ] && [ "$steps" != 0 ] && extra=", $steps progress reports"
  printf '  %-34s %6s ms = %7s MB/s%s\n' "$label:" "$ms" "$rate" "$extra"
  best[$label]=$(python3 -c "print(max(${best[$label]:-0}, $rate))")
}

echo "== ${size_mb} MB from $url under Wine, $rounds rounds"
for round in $(seq 1 "$rounds"); do
  echo "round $round"
  run "${labels[0]}" download_floor.exe "$target"
  run "${labels[1]}" download_floor.exe "$target" 1024 /preconnect
  run "${labels[2]}" download_run.exe "$target"
  run "${labels[3]}" download_run.exe "$target" /noprogress
  run "${labels[4]}" download_run.exe - /noprogress
done
echo "== best of $rounds (ratio to the reference's best)"
ref=${best[${labels[0]}]:-0}
for label in "${labels[@]}"; do
  rate=${best[$label]:-0}
  ratio=$(python3 -c "print('%.2f' % ($rate / $ref) if $ref > 0 else 'n/a')")
  printf '  %-34s %7s MB/s   %s x\n' "$label:" "$rate" "$ratio"
done

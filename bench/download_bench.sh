#!/usr/bin/env bash
# Throughput of HTTP_DownloadFile_Incremental: a 50 MB file from a local HTTP
# server on 127.0.0.1, downloaded under Wine by the download_run fixture, in
# MB/s, next to the server's own send rate measured by a plain client.
#
#   bench/download_bench.sh [SIZE_MB]        (KX_BUILD_DIR: the build folder, default build/)
#   REPEAT=n  runs per mode (default 2; the stub-bar mode runs once)
#
# Modes: into a file with the stub's progress bars (as the stub downloads),
# with a progress notifier that has no procedure, without a progress bar, and
# into memory.
set -euo pipefail
kx_root=$(cd "$(dirname "$0")/.." && pwd)
cd "$kx_root"
b=${KX_BUILD_DIR:-$kx_root/build}
size_mb=${1:-50}
repeat=${REPEAT:-2}
fixture="$b/win32/bin/fixtures/download_run.exe"
[ -x "$fixture" ] || { echo "download_bench: build first ($fixture missing)" >&2; exit 1; }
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
python3 tests/e2e/httpserver.py "$work/www" "$work/port" 1800 &
server_pid=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/big.bin"
bytes=$((size_mb * 1048576))

echo "== ${size_mb} MB from $url"
python3 bench/download_client.py "$url" 3
if command -v curl >/dev/null; then
  curl -s -o /dev/null -w "  curl: %{size_download} bytes at %{speed_download} B/s\n" "$url"
fi

target='Z:'$(echo "$work/out/big.bin" | tr / '\\')
run_mode() {  # label, runs, target, switches...
  local label=$1 runs=$2 tgt=$3
  shift 3
  local best=0
  for _ in $(seq 1 "$runs"); do
    local out ms error
    out=$(wine "$fixture" "$url" "$tgt" "$@" | tr -d '\r')
    ms=$(echo "$out" | sed -n 's/^MS=//p')
    error=$(echo "$out" | sed -n 's/^ERROR=//p')
    [ -z "$error" ] || { echo "  $label: ERROR $error"; return; }
    local rate
    rate=$(python3 -c "print('%.1f' % ($bytes / 1048576 / max($ms, 1) * 1000))")
    local steps
    steps=$(echo "$out" | sed -n 's/^STEPS=//p')
    echo "  $label: $ms ms = $rate MB/s$([ "$steps" != 0 ] && echo " ($steps progress steps)")"
    best=$(python3 -c "print(max($best, $rate))")
  done
  echo "$label best: $best MB/s"
}
echo "== HTTP_DownloadFile_Incremental under Wine"
run_mode "file, stub progress bars" 1 "$target"
run_mode "file, notifier without procedure" "$repeat" "$target" /silentbar
run_mode "file, no progress bar" "$repeat" "$target" /noprogress
run_mode "memory, no progress bar" "$repeat" - /noprogress
cmp -s "$work/www/big.bin" "$work/out/big.bin" && echo "downloaded file identical to the served one"

#!/usr/bin/env bash
# The main job, both roads of the stub under Wine.
# The setup road: builds the stub, kxpack and the demo engine, packs examples/
# into a real Setup.exe (build/demo/Setup.exe), runs it and shows what
# happened: the engine's command line and folder, the files it found beside
# itself, the exit code that came back, and that the temporary folder is gone.
# The update road (scripts/demo_update.py): Acme Notes 1 installed with its
# agent, a local server offering version 2, the agent updating it by itself.
#
#   ./scripts/demo.sh            headless, on a display of its own (Xvfb)
#   ./scripts/demo.sh --watch    on the display in $DISPLAY: the stub window
#                                appears while it extracts, then the demo
#                                engine's window (press its OK), then Acme
#                                Notes 1, its update (press OK again) and
#                                Acme Notes 2
#   KX_DISPLAY=:0 ./scripts/demo.sh   the same on display :0
#
# The Wine prefix is build/wineprefix (shared with scripts/test.sh).
# KX_DEMO_IN_SUITE=1 (set by the test suite): build nothing and use the Wine
# prefix and display the caller set up, without stopping them at the end.
set -euo pipefail
kx_root=$(cd "$(dirname "$0")/.." && pwd)
cd "$kx_root"
b=${KX_BUILD_DIR:-$kx_root/build}

watch=""
case "${1:-}" in
  "") ;;
  --watch) watch=1 ;;
  -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "demo: unknown argument $1 (try --help)" >&2; exit 2 ;;
esac
if [ -n "${KX_DISPLAY:-}" ]; then
  export DISPLAY=$KX_DISPLAY
  watch=1
fi
if [ -n "$watch" ]; then
  if [ -z "${DISPLAY:-}" ]; then
    echo "demo: --watch needs a display: set DISPLAY or KX_DISPLAY" >&2
    exit 2
  fi
  export KX_KEEP_DISPLAY=1
fi

in_suite=${KX_DEMO_IN_SUITE:-}
if [ -z "$in_suite" ]; then
  ./scripts/install-deps.sh
  echo "Building the stub, kxpack and the demo programs ($b) ..."
  ./scripts/build.sh >/dev/null
fi

# 1. Pack: every file below the payload folder, and the engine to start.
#    Everything after the "*" of --main goes on the engine's command line; the
#    demo engine ends with the exit code given by /EXIT=, so 3 comes back.
demo="$b/demo"
rm -rf "$demo" && mkdir -p "$demo/payload"
cp -r examples/payload/. "$demo/payload/"
cp "$b/win32/bin/examples/Engine.exe" "$demo/payload/Engine.exe"
"$b/host/bin/kxpack" build --quiet --stub "$b/win32/bin/stub.exe" --dir "$demo/payload" \
  --main "Engine.exe*/EXIT=3" --title "Korvex Demo Setup" --option activity-bar --out "$demo/Setup.exe"
echo
echo "== Packed $demo/Setup.exe ($(stat -c %s "$demo/Setup.exe") bytes): the stub with this package =="
echo
"$b/host/bin/kxpack" info "$demo/Setup.exe"

# 2. Run it under Wine, as a user would start it (with two parameters of our own).
if [ -z "$in_suite" ]; then
  export KX_WINEPREFIX=${KX_WINEPREFIX:-$b/wineprefix}
  . ./scripts/wine-env.sh
  trap kx_wine_stop EXIT
  kx_wine_start
fi
winpath() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }
report="$demo/engine-report.txt"
args=("/REPORT=$(winpath "$report")")
[ -n "$watch" ] || args+=(/quiet)
echo
echo "== Running: wine Setup.exe ${args[*]}   (WINEPREFIX=$WINEPREFIX, DISPLAY=$DISPLAY) =="
started=$(date +%s)
set +e
(cd "$demo" && wine ./Setup.exe "${args[@]}")
rc=$?
set -e
echo "Setup.exe ended after $(($(date +%s) - started)) s with exit code $rc."

# 3. What happened, as the engine recorded it.
echo
if [ ! -f "$report" ]; then
  echo "The engine was not started (no report at $report)."
  exit 1
fi
value() { sed -n "s/^$1=//p" "$report" | tr -d '\r' | head -n 1; }
engine=$(value Engine)
folder=${engine%\\*}
echo "== What the demo engine recorded ($report) =="
echo "It ran as:        $engine"
echo "Command line:     $(value CommandLine)"
echo "Current folder:   $(value CurrentDir)"
echo "Started from:     $(value OriginExe)"
echo "Shown as:         show state $(value ShowWindow) (5 shown, 0 hidden with /hide)"
echo "Atom at start:    $(value AtomAtStart) (the engine removes it: the run completed)"
echo "Files beside it (name | bytes | time):"
sed -n 's/^File=/    /p' "$report" | tr -d '\r'
echo
echo "== Result =="
engine_code=$(value CommandLine | sed -n 's/.*\/EXIT=\([0-9]*\).*/\1/p')
echo "The engine was asked to end with ${engine_code:-0}; Setup.exe ended with $rc."
linux_folder="$WINEPREFIX/drive_$(printf '%s' "${folder:0:1}" | tr 'A-Z' 'a-z')$(printf '%s' "${folder:2}" | tr '\\' /)"
if [ -e "$linux_folder" ]; then
  echo "The temporary folder $folder is still there ($linux_folder)."
  exit 1
fi
echo "The temporary folder $folder is gone."
[ "$rc" = "${engine_code:-0}" ] || { echo "The exit code did not come back." >&2; exit 1; }

# 4. The update road: an installed program updated by its agent from a local
#    server, in the same prefix (see scripts/demo_update.py).
echo
python3 scripts/demo_update.py --build "$b" ${watch:+--watch}

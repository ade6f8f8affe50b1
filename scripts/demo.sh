#!/usr/bin/env bash
# The main job: builds the stub, kxpack and the demo engine, packs examples/ into
# a real Setup.exe and shows what is in it. Output: build/demo/Setup.exe.
set -euo pipefail
kx_root=$(cd "$(dirname "$0")/.." && pwd)
cd "$kx_root"
b=${KX_BUILD_DIR:-$kx_root/build}
./scripts/install-deps.sh
./scripts/build.sh >/dev/null
demo="$b/demo"
rm -rf "$demo" && mkdir -p "$demo/payload"
cp -r examples/payload/. "$demo/payload/"
cp "$b/win32/bin/examples/Engine.exe" "$demo/payload/Engine.exe"
"$b/host/bin/kxpack" build --stub "$b/win32/bin/stub.exe" --dir "$demo/payload" \
  --main "Engine.exe*/quiet" --out "$demo/Setup.exe"
echo
echo "Built $demo/Setup.exe ($(stat -c %s "$demo/Setup.exe") bytes) from examples/payload and the demo engine:"
echo
"$b/host/bin/kxpack" info "$demo/Setup.exe"

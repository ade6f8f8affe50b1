# Sourced by the test and demo scripts: starts an Xvfb display and prepares a
# Wine prefix of this checkout's own (build/wineprefix), reused within a run.
# Both are stopped by kx_wine_stop, which the sourcing script traps on EXIT.
kx_root=${kx_root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
export WINEDEBUG=-all
export WINEPREFIX=${KX_WINEPREFIX:-$kx_root/build/wineprefix}
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

kx_xvfb_pid=""
kx_wine_start() {
  if [ -z "${KX_KEEP_DISPLAY:-}" ] || [ -z "${DISPLAY:-}" ]; then
    local n=77
    while [ -e "/tmp/.X${n}-lock" ] || [ -e "/tmp/.X11-unix/X${n}" ]; do n=$((n + 1)); done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    kx_xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${n}" ] && break; sleep 0.1; done
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "wine-env: creating the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    # Without a window manager on the display, Wine waits about 2 s whenever a
    # window is hidden or destroyed unless its windows are unmanaged.
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
    wineserver -w || true
  fi
}

kx_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$kx_xvfb_pid" ] && kill "$kx_xvfb_pid" >/dev/null 2>&1 || true
}

#!/usr/bin/env bash
# Installs the toolchain from Debian's packages: the native compilers and test
# libraries, MinGW-w64 for i686 with zlib, Wine (32-bit), Xvfb and the small X
# tools the window tests use. Idempotent: does nothing when everything is there.
set -euo pipefail

need=()
have() { command -v "$1" >/dev/null 2>&1; }
pkg_ok() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "ok installed"; }

have cmake || need+=(cmake)
have g++ || need+=(g++)
have make || need+=(make)
have /usr/bin/python3 || need+=(python3)
have i686-w64-mingw32-g++-posix || need+=(g++-mingw-w64-i686)
[ -f /usr/i686-w64-mingw32/include/zlib.h ] || need+=(libz-mingw-w64-dev)
have wine || need+=(wine wine64)
pkg_ok wine32:i386 || need+=(wine32:i386)
have Xvfb || need+=(xvfb)
have xdotool || need+=(xdotool)
have xwininfo || need+=(x11-utils)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/include/zlib.h ] || need+=(zlib1g-dev)
# OpenSSL's libcrypto for kxpack keygen/sign (native build only)
[ -f /usr/include/openssl/evp.h ] || need+=(libssl-dev)
have openssl || need+=(openssl)
have clang++ || need+=(clang)
# libFuzzer runtime for the fuzz targets (built natively, run by scripts/fuzz.sh)
ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 || need+=(libclang-rt-14-dev)
have convert || need+=(imagemagick)

if [ ${#need[@]} -eq 0 ]; then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${need[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
if printf '%s\n' "${need[@]}" | grep -q ':i386'; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
echo "install-deps: done"

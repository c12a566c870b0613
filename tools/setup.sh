#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 when it is missing, and configures the
# build folder. Sourced by the other tools; safe to run again.
set -euo pipefail

REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$REPO_ROOT/build}"
WINE64="${WINE64:-/usr/lib/wine/wine64}"
WINESERVER="${WINESERVER:-$(dirname "$WINE64")/wineserver}"

need_packages=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || need_packages+=(g++-mingw-w64-x86-64-posix)
[ -x "$WINE64" ] || need_packages+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || need_packages+=(googletest)
command -v cmake >/dev/null 2>&1 || need_packages+=(cmake)
command -v make >/dev/null 2>&1 || need_packages+=(make)
# The simulated session runs the companion mod's Lua in a real interpreter.
command -v lua5.4 >/dev/null 2>&1 || need_packages+=(lua5.4)
# The MSVC-ABI proof: clang in MSVC mode, lld-link and the LLVM binary tools.
command -v clang++-14 >/dev/null 2>&1 || need_packages+=(clang-14)
command -v lld-link >/dev/null 2>&1 || command -v lld-link-14 >/dev/null 2>&1 || need_packages+=(lld-14)
command -v llvm-nm-14 >/dev/null 2>&1 || need_packages+=(llvm-14)
# The decoder's corpus test compares it with objdump through a python3 script.
command -v python3 >/dev/null 2>&1 || need_packages+=(python3)
command -v x86_64-w64-mingw32-objdump >/dev/null 2>&1 || need_packages+=(binutils-mingw-w64-x86-64)
if [ ${#need_packages[@]} -gt 0 ]; then
  echo "Installing: ${need_packages[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need_packages[@]}"
fi

# The project's own prefix (TVQ_WINEPREFIX may move it), never the WINEPREFIX of the environment:
# the commands must not use, wait on or stop a user's prefix or server.
export TVQ_WINEPREFIX="${TVQ_WINEPREFIX:-$BUILD_DIR/wineprefix}"
export WINEPREFIX="$TVQ_WINEPREFIX"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix in $WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  "$WINE64" wineboot --init >/dev/null 2>&1 || true
  "$WINESERVER" -w || true
fi

cmake -S "$REPO_ROOT" -B "$BUILD_DIR" -DCMAKE_TOOLCHAIN_FILE="$REPO_ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DTVQ_WINEPREFIX="$WINEPREFIX" >/dev/null

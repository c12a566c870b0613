#!/usr/bin/env bash
# Builds the MSVC-ABI probe (a loader executable and a UE4SS.dll compiled by clang in MSVC mode
# from tests/abi/loader_declarations.hpp, linked by lld-link without any C runtime) and runs it
# under Wine on the given main.dll, laid out as the loader finds a mod. Exit code 0 when main.dll
# passed. Usage: run-probe.sh <main.dll> [<work folder>], with WINEPREFIX naming the project's
# prefix (tools/setup.sh sets it; CTest gives it to the tests).
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
MAIN_DLL="$1"
WORK="${2:-}"
if [ -z "$WORK" ]; then
  WORK="$(mktemp -d)"
  trap 'rm -rf "$WORK"' EXIT
fi
CLANG="${CLANG:-clang++-14}"
LLD_LINK="${LLD_LINK:-$(command -v lld-link || command -v lld-link-14)}"
DLLTOOL="${LLVM_DLLTOOL:-$(command -v llvm-dlltool-14 || command -v llvm-dlltool)}"
WINE64="${WINE64:-/usr/lib/wine/wine64}"
: "${WINEPREFIX:?run-probe.sh: set WINEPREFIX to the Wine prefix of this project}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$MAIN_DLL" ]; then
  echo "run-probe: no $MAIN_DLL" >&2
  exit 2
fi

BIN="$WORK/bin"
MOD_DIR="$WORK/Mods/TVQ Vaviviz/dlls"
mkdir -p "$BIN" "$MOD_DIR" "$WORK/obj"
rm -f "$MOD_DIR/native.log"
cp "$MAIN_DLL" "$MOD_DIR/main.dll"

FLAGS=(--target=x86_64-pc-windows-msvc -std=c++20 -O1 -fno-exceptions -fno-rtti -mno-stack-arg-probe -Wall -Wno-unused-private-field)
for source in probe_runtime probe_loader_dll probe_main; do
  "$CLANG" "${FLAGS[@]}" -c "$HERE/$source.cpp" -o "$WORK/obj/$source.obj"
done
"$DLLTOOL" -m i386:x86-64 -d "$HERE/kernel32.def" -l "$WORK/obj/kernel32.lib"
"$LLD_LINK" /nologo /dll /noentry /nodefaultlib /out:"$BIN/UE4SS.dll" /implib:"$WORK/obj/UE4SS.lib" \
  "$WORK/obj/probe_loader_dll.obj" "$WORK/obj/probe_runtime.obj" \
  "$WORK/obj/kernel32.lib"
"$LLD_LINK" /nologo /entry:probe_main /subsystem:console /nodefaultlib /out:"$BIN/abi_probe.exe" \
  "$WORK/obj/probe_main.obj" "$WORK/obj/probe_runtime.obj" "$WORK/obj/kernel32.lib" "$WORK/obj/UE4SS.lib"

WINDOWS_PATH="Z:$(cd "$MOD_DIR" && pwd | tr / '\\')\\main.dll"
"$WINE64" "$BIN/abi_probe.exe" "$WINDOWS_PATH" </dev/null | tr -d '\r'

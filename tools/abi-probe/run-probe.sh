#!/usr/bin/env bash
# Builds the MSVC-ABI probe once per loader generation (a loader executable and a UE4SS.dll compiled
# by clang in MSVC mode from that generation's declarations in tests/abi/loader_declarations.hpp,
# linked by lld-link without any C runtime) and runs each under Wine on the given main.dll, laid
# out as the loader finds a mod. Exit code 0 when main.dll passed with every generation.
# Usage: run-probe.sh <main.dll> [<work folder>], with WINEPREFIX naming the project's prefix
# (tools/setup.sh sets it; CTest gives it to the tests); PROBE_GENERATIONS="g3 g4b" picks some.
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

FLAGS=(--target=x86_64-pc-windows-msvc -std=c++20 -O1 -fno-exceptions -fno-rtti -mno-stack-arg-probe -Wall -Wno-unused-private-field)
mkdir -p "$WORK/obj"
"$DLLTOOL" -m i386:x86-64 -d "$HERE/kernel32.def" -l "$WORK/obj/kernel32.lib"

# Builds and runs one generation's probe in its own folder, with its own copy of main.dll and log.
probe_generation() {
  local generation="$1" macro
  case "$generation" in
    g1) macro=LOADER_G1 ;; g2) macro=LOADER_G2 ;; g3) macro=LOADER_G3 ;; g4a) macro=LOADER_G4A ;; g4b) macro=LOADER_G4B ;;
    *) echo "run-probe: unknown generation $generation" >&2; return 2 ;;
  esac
  local root="$WORK/$generation"
  local bin="$root/bin" obj="$root/obj" mod_dir="$root/Mods/TVQ Vaviviz/dlls"
  mkdir -p "$bin" "$obj" "$mod_dir"
  rm -f "$mod_dir/native.log"
  cp "$MAIN_DLL" "$mod_dir/main.dll"
  for source in probe_runtime probe_loader_dll probe_main; do
    "$CLANG" "${FLAGS[@]}" "-DLOADER_GENERATION=$macro" -c "$HERE/$source.cpp" -o "$obj/$source.obj" || return 1
  done
  "$LLD_LINK" /nologo /dll /noentry /nodefaultlib /out:"$bin/UE4SS.dll" /implib:"$obj/UE4SS.lib" \
    "$obj/probe_loader_dll.obj" "$obj/probe_runtime.obj" "$WORK/obj/kernel32.lib" || return 1
  "$LLD_LINK" /nologo /entry:probe_main /subsystem:console /nodefaultlib /out:"$bin/abi_probe.exe" \
    "$obj/probe_main.obj" "$obj/probe_runtime.obj" "$WORK/obj/kernel32.lib" "$obj/UE4SS.lib" || return 1
  local windows_path="Z:$(cd "$mod_dir" && pwd | tr / '\\')\\main.dll"
  "$WINE64" "$bin/abi_probe.exe" "$windows_path" </dev/null | tr -d '\r'
}

failed=()
for generation in ${PROBE_GENERATIONS:-g1 g2 g3 g4a g4b}; do
  echo "== loader generation $generation"
  probe_generation "$generation" || failed+=("$generation")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "run-probe: main.dll failed with the probe loader of ${failed[*]}"
  exit 1
fi
echo "run-probe: main.dll passed with the probe loader of every generation tried"

#!/usr/bin/env bash
# The loader operations main.dll imports are exactly those a compiler in MSVC mode derives from the
# loader's declarations (tests/abi/*_operations.cpp), by their decorated names, and the loader
# stand-in exports exactly those plus what tests use. No C++ name of this compiler's own ABI crosses.
# Usage: check_decorated_names.sh <main.dll> [<UE4SS.dll of the stand-in>]
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
MAIN_DLL="$1"
LOADER_DLL="${2:-}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
CLANG="${CLANG:-clang++-14}"
OBJDUMP="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
LLVM_NM="${LLVM_NM:-$(command -v llvm-nm-14 || command -v llvm-nm)}"

derived_imports() {
  for source in "$@"; do
    "$CLANG" --target=x86_64-pc-windows-msvc -std=c++20 -fno-exceptions -c "$HERE/$source" -o "$WORK/$source.obj"
    "$LLVM_NM" "$WORK/$source.obj" | sed -n 's/^ *U __imp_//p'
  done | sort -u
}

imports_from_loader() {
  "$OBJDUMP" -p "$1" | sed -n '/DLL Name: UE4SS.dll/,/^$/p' | awk 'NR > 2 && NF >= 3 {print $3}' | sort -u
}

# Exported names of the loader interface: the decorated ones, and any of this compiler's C++ ABI
# that would name a loader class.
loader_exports() {
  "$OBJDUMP" -p "$1" | sed -n 's/^\s*\[ *[0-9]*\] //p' | grep -E '^\?|^_ZN?K?2RC' | sort -u
}

derived_imports module_operations.cpp > "$WORK/module.txt"
imports_from_loader "$MAIN_DLL" > "$WORK/main_imports.txt"
failed=0
if grep -q '^_Z' "$WORK/main_imports.txt"; then
  echo "FAIL: $MAIN_DLL imports C++ names of the GCC ABI from UE4SS.dll:"
  grep '^_Z' "$WORK/main_imports.txt"
  failed=1
fi
if ! diff -u "$WORK/module.txt" "$WORK/main_imports.txt" > "$WORK/module.diff"; then
  echo "FAIL: $MAIN_DLL's imports from UE4SS.dll differ from the decorated names of the loader's declarations:"
  cat "$WORK/module.diff"
  failed=1
fi
echo "main.dll imports $(wc -l < "$WORK/main_imports.txt") names from UE4SS.dll, all MSVC-decorated as derived"

if [ -n "$LOADER_DLL" ]; then
  derived_imports module_operations.cpp standin_only_operations.cpp > "$WORK/standin.txt"
  loader_exports "$LOADER_DLL" > "$WORK/standin_exports.txt"
  if ! diff -u "$WORK/standin.txt" "$WORK/standin_exports.txt" > "$WORK/standin.diff"; then
    echo "FAIL: the stand-in's exports of the loader interface differ from the derived decorated names:"
    cat "$WORK/standin.diff"
    failed=1
  fi
  echo "the stand-in exports $(wc -l < "$WORK/standin_exports.txt") loader names, all as derived"
fi
exit $failed

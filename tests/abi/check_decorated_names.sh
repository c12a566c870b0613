#!/usr/bin/env bash
# main.dll imports nothing from UE4SS.dll (it binds the loader at run time by decorated name; a
# load-time import one loader build lacks makes Windows refuse the whole DLL), only from Windows'
# own DLLs, and no C++ name of this compiler's ABI. Each generation's loader stand-in exports
# exactly what a compiler in MSVC mode derives from that generation's declarations: the module's
# operations, the base class's virtuals, and the Lua object's constructor and destructor that
# tests use.
# Usage: check_decorated_names.sh <main.dll> [<generation>=<UE4SS.dll of its stand-in>]...
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
MAIN_DLL="$1"
shift
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
CLANG="${CLANG:-clang++-14}"
OBJDUMP="${OBJDUMP:-x86_64-w64-mingw32-objdump}"
source "$HERE/derive_names.sh"

# Windows' own DLLs a MinGW build with static runtimes may import from.
SYSTEM_DLLS='^(kernel32|ntdll|kernelbase|user32|advapi32|bcrypt|shell32|ole32|oleaut32|msvcrt|ucrtbase|ws2_32|psapi|dbghelp|shlwapi|version|api-ms-win-[a-z0-9-]+)\.dll$'

failed=0
"$OBJDUMP" -p "$MAIN_DLL" | sed -n 's/^\s*DLL Name: //p' > "$WORK/main_dlls.txt"
if grep -qix 'UE4SS.dll' "$WORK/main_dlls.txt"; then
  echo "FAIL: $MAIN_DLL imports from UE4SS.dll; no loader build exports every name, so Windows would refuse it:"
  "$OBJDUMP" -p "$MAIN_DLL" | sed -n '/DLL Name: UE4SS.dll/,/^$/p' | awk 'NR > 2 && NF >= 3 { print "  " $3 }'
  failed=1
fi
if grep -viE "$SYSTEM_DLLS" "$WORK/main_dlls.txt" | grep -vix 'UE4SS.dll' > "$WORK/other_dlls.txt"; then
  echo "FAIL: $MAIN_DLL imports from DLLs that are not Windows' own: $(paste -sd ' ' "$WORK/other_dlls.txt")"
  failed=1
fi
if "$OBJDUMP" -p "$MAIN_DLL" | sed -n '/Import Tables/,/Export Table/p' | awk 'NF >= 3 { print $3 }' | grep -q '^_Z'; then
  echo "FAIL: $MAIN_DLL imports C++ names of the GCC ABI"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "main.dll imports nothing from UE4SS.dll, only from $(paste -sd ' ' "$WORK/main_dlls.txt")"

# Exported names of the loader interface: the decorated ones, and any of this compiler's C++ ABI
# that would name a loader class.
loader_exports() {
  "$OBJDUMP" -p "$1" | sed -n 's/^\s*\[ *[0-9]*\] //p' | grep -E '^\?|^_ZN?K?2RC' | sort -u
}

for pair in "$@"; do
  generation="${pair%%=*}"
  loader="${pair#*=}"
  {
    derived_imports "$generation" module_operations.cpp standin_only_operations.cpp
    derived_slots "$generation" | awk '$2 != "destructor" { print $2 }'
  } | sort -u > "$WORK/$generation.derived.txt"
  loader_exports "$loader" > "$WORK/$generation.exports.txt"
  if ! diff -u "$WORK/$generation.derived.txt" "$WORK/$generation.exports.txt"; then
    echo "FAIL: the $generation stand-in's exports differ from its declarations' (left: derived, right: exported)"
    failed=1
  else
    echo "the $generation stand-in exports $(wc -l < "$WORK/$generation.exports.txt") loader names, all as derived"
  fi
done
exit "$failed"

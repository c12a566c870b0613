#!/usr/bin/env bash
# Some operations main.dll imports are members the loader's headers never write: the implicit
# members of an exported class (RC_UE_API is dllexport when the loader builds its headers), which
# MSVC defines and exports from the header alone when they are non-trivial. FString's destructor is
# one: FString declares none, and its TArray member's destructor frees through the engine's
# allocator. This compiles the loader's declarations as the loader does and checks that the
# directives it exports from include exactly the imports listed below.
# Usage: check_loader_exports.sh
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
CLANG="${CLANG:-clang++-14}"
LLVM_NM="${LLVM_NM:-$(command -v llvm-nm-14 || command -v llvm-nm)}"
READOBJ="${LLVM_READOBJ:-$(command -v llvm-readobj-14 || command -v llvm-readobj)}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
FLAGS=(--target=x86_64-pc-windows-msvc -std=c++20 -fno-exceptions)

# The module's imports that only the class's being exported provides.
EXPECTED='??1FString@Unreal@RC@@QEAA@XZ'

echo '#include "loader_declarations.hpp"' |
  "$CLANG" "${FLAGS[@]}" '-DLOADER_API=__declspec(dllexport)' -I "$HERE" -x c++ -c - -o "$WORK/loader.obj"
"$READOBJ" --coff-directives "$WORK/loader.obj" | grep -o '/EXPORT:"[^"]*"' |
  sed 's|^/EXPORT:"||; s|"$||' | sort -u > "$WORK/header_exports.txt"

"$CLANG" "${FLAGS[@]}" -c "$HERE/module_operations.cpp" -o "$WORK/module.obj"
"$LLVM_NM" "$WORK/module.obj" | sed -n 's/^ *U __imp_//p' | sort -u > "$WORK/module_imports.txt"

echo "exported by the loader's declarations alone:"
sed 's/^/  /' "$WORK/header_exports.txt"
comm -12 "$WORK/header_exports.txt" "$WORK/module_imports.txt" > "$WORK/seen.txt"
if ! diff -u <(printf '%s\n' $EXPECTED | sort -u) "$WORK/seen.txt"; then
  echo "FAIL: the module's imports that the loader exports as implicit members differ from the expected (left: expected, right: seen)"
  exit 1
fi
echo "the module imports $(wc -l < "$WORK/seen.txt") of them, as expected: $(paste -sd ' ' "$WORK/seen.txt")"

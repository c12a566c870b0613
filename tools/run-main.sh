#!/usr/bin/env bash
# The main job: installs what is missing, builds main.dll and lays out the loader's Mods folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$BUILD_DIR" -j"$(nproc)" --target main
MOD_DLL="$BUILD_DIR/bin/Mods/TVQ Vaviviz/dlls/main.dll"
[ -f "$MOD_DLL" ] || { echo "main.dll was not laid out at $MOD_DLL" >&2; exit 1; }
echo "Built: $MOD_DLL"
x86_64-w64-mingw32-objdump -p "$MOD_DLL" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p'
echo "Copy the folder \"Mods/TVQ Vaviviz\" into the game's UE4SS Mods folder and add the line"
echo "\"TVQ Vaviviz : 1\" to Mods/mods.txt."

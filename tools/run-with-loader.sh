#!/usr/bin/env bash
# Runs a test program beside another loader build, as a game folder holds whichever UE4SS.dll the
# player installed: run-with-loader.sh <run folder> <UE4SS.dll> <program.exe> [arguments...]
# The program, that UE4SS.dll and the built main.dll (Mods/TVQ Vaviviz/dlls beside the program) are
# copied into the run folder, and the copy runs under Wine through run-under-wine.sh.
set -euo pipefail
RUN_DIR="$1"
LOADER_DLL="$2"
PROGRAM="$3"
shift 3
MODULE_DIR="Mods/TVQ Vaviviz/dlls"
rm -rf "$RUN_DIR"
mkdir -p "$RUN_DIR/$MODULE_DIR"
cp "$PROGRAM" "$RUN_DIR/"
cp "$LOADER_DLL" "$RUN_DIR/UE4SS.dll"
cp "$(dirname "$PROGRAM")/$MODULE_DIR/main.dll" "$RUN_DIR/$MODULE_DIR/main.dll"
exec bash "$(dirname "${BASH_SOURCE[0]}")/run-under-wine.sh" "$RUN_DIR/$(basename "$PROGRAM")" "$@"

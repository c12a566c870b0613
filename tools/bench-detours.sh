#!/usr/bin/env bash
# Builds the quote-detour benchmark and runs it under Wine: the sell-quote and unit-quote detours
# per call against the game's bare functions and one VirtualQuery, as ratios. An optional argument
# sets the calls per round.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$BUILD_DIR" -j2 --target bench_detours
"$WINE64" "$BUILD_DIR/bin/bench_detours.exe" -nobattleye "$@"

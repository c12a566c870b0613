#!/usr/bin/env bash
# Builds the detour benchmark and runs it under Wine: every detour, Lua function and activation per
# call in a world of 10^4 objects and of 5*10^5, against the bare game functions and their region
# queries, with the queries and distinct pages per call and the goals met or missed. The two worlds
# run in two processes that take turns round by round, so the verdicts hold on a busy machine too.
# An optional argument sets the calls per round (default: as many as take about 2 ms).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$BUILD_DIR" -j2 --target bench_detours
"$WINE64" "$BUILD_DIR/bin/bench_detours.exe" -nobattleye "$@"

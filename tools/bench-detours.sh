#!/usr/bin/env bash
# Builds the detour benchmark and runs it under Wine: every detour, Lua function and activation per
# call in a world of 10^4 objects and of 5*10^5, against the bare game functions and their region
# queries, with the queries and distinct pages per call and the goals met or missed. The two worlds
# run in two processes that take turns round by round, so the verdicts hold on a busy machine too.
#
#   bash tools/bench-detours.sh [--loaded] [calls per round]
#
# --loaded runs it beside two CPU-bound processes (ended with the run), to show that the verdicts do
# not depend on what else the machine does. Calls per round: default as many as take about 2 ms.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
loaded=0
arguments=()
for argument in "$@"; do
  if [ "$argument" = "--loaded" ]; then loaded=1; else arguments+=("$argument"); fi
done
cmake --build "$BUILD_DIR" -j2 --target bench_detours
busy=()
stop_busy() { [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true; }
trap stop_busy EXIT
if [ "$loaded" = 1 ]; then
  for _ in 1 2; do
    sh -c 'while :; do :; done' &
    busy+=("$!")
  done
  echo "beside two CPU-bound processes: ${busy[*]}"
fi
"$WINE64" "$BUILD_DIR/bin/bench_detours.exe" -nobattleye ${arguments[@]+"${arguments[@]}"}

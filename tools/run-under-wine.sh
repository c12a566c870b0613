#!/usr/bin/env bash
# Runs one test program under Wine for CTest: run-under-wine.sh <program.exe> [arguments...]
# The program's output reaches CTest through a pipe of this script's own. A Wine process that
# outlives the program (Wine's system processes inherit the streams of the process that started
# them) can then hold only that pipe: the test ends when the program ends, and output still held
# open some seconds later is reported as a failure with its cause instead of a silent wait until
# CTest's timeout.
set -u
WINE64="${WINE64:-/usr/lib/wine/wine64}"
DRAIN_SECONDS="${TVQ_OUTPUT_DRAIN_SECONDS:-20}"

dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
mkfifo "$dir/output" || exit 1
cat "$dir/output" &
reader=$!
"$WINE64" "$@" >"$dir/output" 2>&1 </dev/null
status=$?
for ((i = 0; i < DRAIN_SECONDS * 10; i++)); do
  kill -0 "$reader" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$reader" 2>/dev/null; then
  kill "$reader" 2>/dev/null
  echo "run-under-wine: $1 ended (exit $status), but its output was still held open ${DRAIN_SECONDS} s later by another process: Wine's system processes started from this test and inherited its streams, so the Wine server was not primed before the test (tools/wine-server.sh start)" >&2
  exit 1
fi
wait "$reader"
exit "$status"

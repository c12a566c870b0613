#!/usr/bin/env bash
# The test runner must turn output held open after a test program ended into a prompt failure that
# names the cause, not a wait until CTest's timeout.
#   check_held_output.sh <run-under-wine.sh> <output_holder.exe>
set -u
output=$(TVQ_OUTPUT_DRAIN_SECONDS=2 bash "$1" "$2" 2>&1)
status=$?
echo "$output"
[ "$status" -ne 0 ] || { echo "FAILED: the runner reported success although the output stayed open"; exit 1; }
grep -q 'was still held open 2 s later' <<<"$output" || { echo "FAILED: the runner did not name the cause"; exit 1; }
grep -q 'parent done' <<<"$output" || { echo "FAILED: the program's own output was lost"; exit 1; }
echo "held output reported"

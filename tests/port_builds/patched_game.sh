#!/usr/bin/env bash
# A relinked later build of the simulated game: from sim.exe's entry, game_port finds all ten
# ranges exact in sim_patched.exe and prints the very entry the build takes from that file, once
# against sim.exe itself and once against a signature file learnt from it; with that entry in its
# table, main.dll identifies the later build and the whole session passes inside it.
#   patched_game.sh <build dir> <objdump>
set -uo pipefail
BUILD="$(cd "$1" && pwd)"
OBJDUMP="$2"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
source "$HERE/port_test_support.sh"

OLD="$BUILD/bin/sim.exe"
NEW="$BUILD/bin/sim_patched.exe"
OLD_ENTRY="$BUILD/generated/simulated_game_build.inc"
NEW_ENTRY="$BUILD/generated/simulated_patched_build.inc"
LABEL=SimulatedGamePatched

# Without a real relink a byte search would find every function and prove nothing.
python3 "$HERE/relink_check.py" "$OBJDUMP" "$OLD" "$OLD_ENTRY" "$NEW" "$NEW_ENTRY" || fail "sim_patched.exe is not the relink the test needs"

ranges_of_entry "$OLD_ENTRY" >"$WORK/sim.ranges"
{ exact_lines_of_entry "$NEW_ENTRY"; cat "$NEW_ENTRY"; } >"$WORK/expected"

run_tool from_old game_port find --new "$(wine_path "$NEW")" --old "$(wine_path "$OLD")" \
  --ranges "$(wine_path "$WORK/sim.ranges")" --label "$LABEL"
expect_status "find against sim.exe" 0
cmp -s "$WORK/from_old.out" "$WORK/expected" || { fail "find against sim.exe: not ten exact ranges and the build's own entry; expected:"; cat "$WORK/expected"; }

run_tool learn game_port learn "$(wine_path "$OLD")" --ranges "$(wine_path "$WORK/sim.ranges")" \
  --output "$(wine_path "$WORK/sim.sig")"
expect_status "learn from sim.exe" 0
[ -s "$WORK/sim.sig" ] || fail "learn wrote no signature file"
run_tool from_signatures game_port find --new "$(wine_path "$NEW")" --signatures "$(wine_path "$WORK/sim.sig")" \
  --label "$LABEL"
expect_status "find against the signature file" 0
cmp -s "$WORK/from_signatures.out" "$WORK/expected" || fail "find against the signature file: not ten exact ranges and the build's own entry"

echo "---- the session inside sim_patched.exe"
bash "$HERE/../../sim/session/play-session.sh" "$BUILD" --game "$NEW" >"$WORK/session.out" 2>&1
session_status=$?
cat "$WORK/session.out"
[ "$session_status" -eq 0 ] || fail "the session inside sim_patched.exe did not pass"
sed -n '/^---- Mods\/TVQ Vaviviz\/dlls\/native.log$/,$p' "$WORK/session.out" >"$WORK/native.log"
# The identified build's label is a log line of its own.
grep -qx "\[TVQ Vaviviz native\] $LABEL" "$WORK/native.log" || fail "native.log does not name the build $LABEL"
grep -qx "\[TVQ Vaviviz native\] SimulatedGame" "$WORK/native.log" && fail "native.log names sim.exe's build, not the later one"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "The patched build was ported and played."

#!/usr/bin/env bash
# A later build of the simulated game in which the sell quote (range 1) really changed: game_port
# reports that range changed where the function now is, the nine others exact, and prints no
# entry (exit 1); accepting the changed range at that place gives its digest as game_digests takes
# it from the changed build, and the whole entry.
#   changed_game.sh <build dir> <objdump> <the ten export names in range order>
set -uo pipefail
BUILD="$(cd "$1" && pwd)"
OBJDUMP="$2"
shift 2
EXPORTS=("$@")
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
source "$HERE/port_test_support.sh"

OLD="$BUILD/bin/sim.exe"
NEW="$BUILD/bin/sim_changed.exe"
CHANGED=1
LABEL=SimulatedGameChanged

ranges_of_entry "$BUILD/generated/simulated_game_build.inc" >"$WORK/sim.ranges"
# What the changed build really holds, from its export table.
run_tool truth game_digests "$(wine_path "$NEW")" --exports "${EXPORTS[@]}" --label "$LABEL"
expect_status "game_digests on sim_changed.exe" 0
[ "$(exact_lines_of_entry "$WORK/truth.out" | wc -l)" -eq 10 ] || fail "game_digests printed no entry of ten ranges"
read -r changed_rva changed_size changed_digest < <(entry_range "$WORK/truth.out" "$CHANGED")
old_digest=$(entry_range "$BUILD/generated/simulated_game_build.inc" "$CHANGED" | cut -d' ' -f3)
[ "$changed_digest" != "$old_digest" ] || fail "the sell quote of sim_changed.exe did not change"
# Where the change is, by an independent disassembler: sim_changed.exe is linked as sim_patched.exe
# is, so the first instruction that reads differently in the two is the first real difference.
first_change=$(diff <("$OBJDUMP" -d --no-show-raw-insn --start-address=$((0x140000000 + changed_rva)) \
                        --stop-address=$((0x140000000 + changed_rva + changed_size)) "$BUILD/bin/sim_patched.exe" | sed 1,3d) \
                    <("$OBJDUMP" -d --no-show-raw-insn --start-address=$((0x140000000 + changed_rva)) \
                        --stop-address=$((0x140000000 + changed_rva + changed_size)) "$NEW" | sed 1,3d) |
               grep -m1 -oP '^< +\K[0-9a-f]+(?=:)')
[ -n "$first_change" ] || fail "objdump shows no difference between the two builds' sell quotes"
first_change=$(printf '+0x%x' $((0x$first_change - 0x140000000 - changed_rva)))

run_tool find game_port find --new "$(wine_path "$NEW")" --old "$(wine_path "$OLD")" \
  --ranges "$(wine_path "$WORK/sim.ranges")" --label "$LABEL"
expect_status "find" 1
exact_lines_of_entry "$WORK/truth.out" | grep -v "^$CHANGED	" >"$WORK/expected_exact"
grep -P '^\d+\texact\t' "$WORK/find.out" >"$WORK/found_exact"
cmp -s "$WORK/found_exact" "$WORK/expected_exact" || fail "find: the nine unchanged ranges are not exact where the exports are"
changed_line=$(grep -P "^$CHANGED\tchanged\t" "$WORK/find.out")
IFS=$'\t' read -r _ _ line_rva _ difference <<<"$changed_line"
[ "${line_rva:-}" = "$changed_rva" ] || fail "find: range $CHANGED is not reported changed at $changed_rva, the changed export"
[ "${difference%% *}" = "$first_change" ] || fail "find: the first difference is not at $first_change, where the constant changed"
[ "$(wc -l <"$WORK/find.out")" -eq 10 ] || fail "find printed more than the ten verdicts (an entry?)"

run_tool accepted game_port find --new "$(wine_path "$NEW")" --old "$(wine_path "$OLD")" \
  --ranges "$(wine_path "$WORK/sim.ranges")" --label "$LABEL" --accept "$CHANGED=$changed_rva"
expect_status "find --accept" 0
printf '%d\taccepted\t%s\t%s\t%s\n' "$CHANGED" "$changed_rva" "$changed_size" "$changed_digest" >"$WORK/expected_accepted"
grep -P "^$CHANGED\taccepted\t" "$WORK/accepted.out" | cmp -s - "$WORK/expected_accepted" ||
  fail "find --accept: range $CHANGED is not accepted with game_digests' size and digest"
grep -v -P '^\d+\t' "$WORK/accepted.out" | cmp -s - "$WORK/truth.out" ||
  fail "find --accept: the entry printed is not the one game_digests takes from sim_changed.exe"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "The changed range was reported, reviewed and accepted."

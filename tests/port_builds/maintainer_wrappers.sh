#!/usr/bin/env bash
# The maintainers' one-line commands (tools/game-digests.sh, loader-check.sh, game-port.sh) as a
# maintainer types them: relative Linux paths with spaces, a WINEPREFIX of the environment that is
# no absolute path, no Wine settings. Each case checks the exit code, that stdout is exactly the
# tool's answer and that stderr holds only the tool's own lines.
#   maintainer_wrappers.sh <build dir> <game_port configured: yes|no> <the ten export names in range order>
set -uo pipefail
BUILD="$(cd "$1" && pwd)"
WITH_GAME_PORT="$2"
shift 2
EXPORTS=("$@")
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
TOOLS="$HERE/../../tools"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
source "$HERE/port_test_support.sh"

mkdir -p "$WORK/game copy" "$WORK/out dir"
cp "$BUILD/bin/sim.exe" "$BUILD/bin/sim_patched.exe" "$WORK/game copy/"
echo "not an executable" >"$WORK/notes.txt"
ranges_of_entry "$BUILD/generated/simulated_game_build.inc" >"$WORK/sim ranges.txt"
{ exact_lines_of_entry "$BUILD/generated/simulated_patched_build.inc"; cat "$BUILD/generated/simulated_patched_build.inc"; } \
  >"$WORK/ported.expected"
: >"$WORK/empty"

# wrapper <name> <script> [arguments...]: runs the wrapper from $WORK as a maintainer would.
wrapper() {
  local name="$1" script="$2"
  shift 2
  (cd "$WORK" && env -u TVQ_WINEPREFIX -u WINEDEBUG -u WINEDLLOVERRIDES WINEPREFIX=build/wineprefix \
     BUILD_DIR="$BUILD" bash "$TOOLS/$script" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err" </dev/null)
  status=$?
  echo "---- $script $* (exit $status)"
  cat "$WORK/$name.out" "$WORK/$name.err"
}

# expect <name> <exit code> <file stdout must equal> <stderr: empty|tool prefix>
expect() {
  local name="$1" code="$2" stdout="$3" stderr="$4"
  [ "$status" -eq "$code" ] || fail "$name: exit code $status, expected $code"
  cmp -s "$WORK/$name.out" "$stdout" || fail "$name: stdout is not exactly the tool's answer"
  if [ "$stderr" = empty ]; then
    [ -s "$WORK/$name.err" ] && fail "$name: stderr is not empty"
  else
    [ "$(wc -l <"$WORK/$name.err")" -eq 1 ] && grep -q "^$stderr: " "$WORK/$name.err" ||
      fail "$name: stderr is not the tool's one line"
  fi
}

wrapper entry game-digests.sh "game copy/sim.exe" --exports "${EXPORTS[@]}" --label SimulatedGame
expect entry 0 "$BUILD/generated/simulated_game_build.inc" empty
wrapper entry_file game-digests.sh "game copy/sim.exe" --exports "${EXPORTS[@]}" --label SimulatedGame \
  --output "out dir/entry.inc"
expect entry_file 0 "$WORK/empty" empty
cmp -s "$WORK/out dir/entry.inc" "$BUILD/generated/simulated_game_build.inc" || fail "entry_file: --output wrote another entry"
wrapper not_pe game-digests.sh notes.txt --build WinGDK2.0.15.0
expect not_pe 1 "$WORK/empty" game_digests

# loader_check's answer, taken by running it directly, is what its wrapper must print.
run_tool loader_direct loader_check "$(wine_path "$BUILD/bin/UE4SS.dll")"
wrapper loader loader-check.sh "$BUILD/bin/UE4SS.dll"
expect loader 0 "$WORK/loader_direct.out" empty
[ -s "$WORK/loader.out" ] || fail "loader: loader_check said nothing"
if [ -f "$BUILD/loaders/missing_start_op/UE4SS.dll" ]; then
  run_tool faulty_direct loader_check "$(wine_path "$BUILD/loaders/missing_start_op/UE4SS.dll")"
  wrapper faulty loader-check.sh "$BUILD/loaders/missing_start_op/UE4SS.dll"
  expect faulty 1 "$WORK/faulty_direct.out" empty
fi
wrapper not_dll loader-check.sh notes.txt
expect not_dll 2 "$WORK/empty" loader_check

if [ "$WITH_GAME_PORT" = yes ]; then
  wrapper ported game-port.sh find --new "game copy/sim_patched.exe" --old "game copy/sim.exe" \
    --ranges "sim ranges.txt" --label SimulatedGamePatched
  expect ported 0 "$WORK/ported.expected" empty
  wrapper learnt game-port.sh learn "game copy/sim.exe" --ranges "sim ranges.txt" --output "out dir/sim.sig"
  expect learnt 0 "$WORK/empty" empty
  [ -s "$WORK/out dir/sim.sig" ] || fail "learnt: no signature file was written"
  wrapper bad_ranges game-port.sh find --new "game copy/sim_patched.exe" --old "game copy/sim.exe" --ranges notes.txt
  expect bad_ranges 2 "$WORK/empty" game_port
fi

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "Every wrapper answered as its tool does."

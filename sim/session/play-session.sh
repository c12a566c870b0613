#!/usr/bin/env bash
# Plays one simulated game session with the built module, as the main job and its CTest test do.
#   bash sim/session/play-session.sh <build dir> [--loader g1|g2|g3|g4a|g4b] [--game <exe>]
# Lays out a fresh game folder (sim.exe, the loader stand-in UE4SS.dll, Mods/ with mods.txt, the
# native mod and the companion Lua mod), starts sim.exe under Wine and the Lua side under Debian's
# lua5.4, joined by two FIFOs, then prints the module's native.log. Exits 0 only when both sides
# finished and every step of the session went as expected. --loader plays it with the stand-in of
# that loader generation (<build dir>/loaders/<generation>/UE4SS.dll) beside sim.exe, which imports
# UE4SS.dll by name; without it, with bin/UE4SS.dll (the newest). --game plays it inside another
# build of the simulated game (a later build, under its own file name) instead of bin/sim.exe.
set -uo pipefail
usage="usage: play-session.sh <build dir> [--loader g1|g2|g3|g4a|g4b] [--game <exe>]"
BUILD_DIR="$(cd "${1:?$usage}" && pwd)"
shift
LOADER_DLL="$BUILD_DIR/bin/UE4SS.dll"
GAME_EXE="$BUILD_DIR/bin/sim.exe"
while [ $# -gt 0 ]; do
  case "$1" in
    --loader)
      case "${2:-}" in
        g1|g2|g3|g4a|g4b) LOADER_DLL="$BUILD_DIR/loaders/$2/UE4SS.dll"
                          # The session script checks that native.log names this generation.
                          export TVQ_LOADER_GENERATION="$2" ;;
        *) echo "play-session: --loader takes g1, g2, g3, g4a or g4b" >&2; exit 2 ;;
      esac
      shift 2 ;;
    --game)
      [ -n "${2:-}" ] || { echo "$usage" >&2; exit 2; }
      GAME_EXE="$(realpath -m "$2")"
      shift 2 ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
done
REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WINE64="${WINE64:-/usr/lib/wine/wine64}"
LUA="${LUA:-lua5.4}"
# Each side gives up after this many seconds, so a hung side cannot hang the caller.
SESSION_SECONDS="${SESSION_SECONDS:-120}"
# The project's own prefix, never one the environment names.
export WINEPREFIX="${TVQ_WINEPREFIX:-$BUILD_DIR/wineprefix}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

command -v "$LUA" >/dev/null 2>&1 || { echo "play-session: $LUA is not installed (tools/setup.sh installs it)" >&2; exit 1; }
for file in "$GAME_EXE" "$LOADER_DLL" "$BUILD_DIR/bin/main.dll"; do
  [ -f "$file" ] || { echo "play-session: $file is not built" >&2; exit 1; }
done

GAME_DIR="$(mktemp -d "$BUILD_DIR/session.XXXXXX")"
trap 'rm -rf "$GAME_DIR"' EXIT
MODS="$GAME_DIR/Mods"
mkdir -p "$MODS/TVQ Vaviviz/dlls" "$MODS/TVQ_Vaviviz_Direct/Scripts"
cp "$GAME_EXE" "$LOADER_DLL" "$GAME_DIR/"
cp "$BUILD_DIR/bin/main.dll" "$MODS/TVQ Vaviviz/dlls/main.dll"
cp "$REPO_ROOT/examples/TVQ_Vaviviz_Direct/Scripts/main.lua" "$MODS/TVQ_Vaviviz_Direct/Scripts/main.lua"
# As the release ships them: each mod folder holds an enabled.txt. The native mod is not named in
# mods.txt, whose lines the loader reads with every space removed ("TVQ Vaviviz" would not match).
: > "$MODS/TVQ Vaviviz/enabled.txt"
: > "$MODS/TVQ_Vaviviz_Direct/enabled.txt"
printf '%s\n' "TVQ_Vaviviz_Direct : 1" > "$MODS/mods.txt"
mkfifo "$GAME_DIR/to_game" "$GAME_DIR/from_game"

# The game's standard streams are the link; its own messages go to standard error. The FIFOs are
# opened inside the timed shell, so even an open that never completes is bounded.
(cd "$GAME_DIR" && timeout "$SESSION_SECONDS" bash -c \
  'exec "$0" "$1" --session -nobattleye <to_game >from_game' "$WINE64" "$(basename "$GAME_EXE")") &
game_pid=$!
timeout "$SESSION_SECONDS" "$LUA" "$REPO_ROOT/sim/session/lua_host.lua" "$GAME_DIR/to_game" "$GAME_DIR/from_game" \
  "$MODS" "$REPO_ROOT/examples/TVQ_Vaviviz_Direct/Scripts/simulated_session.lua"
lua_status=$?
wait "$game_pid"
game_status=$?

echo
echo "---- Mods/TVQ Vaviviz/dlls/native.log"
if [ -f "$MODS/TVQ Vaviviz/dlls/native.log" ]; then
  tr -d '\r' < "$MODS/TVQ Vaviviz/dlls/native.log"
else
  echo "(no native.log was written)"
fi
echo "----"
if [ "$lua_status" -ne 0 ] || [ "$game_status" -ne 0 ]; then
  echo "Session FAILED (Lua side exit $lua_status, game exit $game_status)"
  exit 1
fi
echo "Session passed."

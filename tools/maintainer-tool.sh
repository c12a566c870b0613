#!/usr/bin/env bash
# Runs one of the maintainers' Windows tools under Wine, from Linux, on a fresh clone as well:
#   bash tools/maintainer-tool.sh game_digests|loader_check|game_port [arguments...]
# tools/game-digests.sh, tools/loader-check.sh and tools/game-port.sh are this with the tool named.
# Arguments are the tool's own, with Linux paths: the file arguments (the tool's first operand and
# the values of --output, --ranges, --signatures, --new and --old) are handed over as Wine Z:\
# paths. The tool is built when missing and brought up to date otherwise (tools/setup.sh installs
# what is needed, creates the project's Wine prefix and configures build/; BUILD_DIR names another
# build folder). It runs in the project's own absolute prefix, never a WINEPREFIX of the
# environment. Only the tool's answer reaches stdout and only its messages stderr: Wine's own
# diagnostics are dropped. The exit code is the tool's; 125 when the tool could not be built or run.
set -uo pipefail

usage="usage: maintainer-tool.sh game_digests|loader_check|game_port [arguments...]"
REPO_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
TOOL="${1:-}"
shift || true
case "$TOOL" in
  game_digests|loader_check) first_operand=1 ;;
  game_port) first_operand=2 ;;  # after the command word, learn or find
  *) echo "$usage" >&2; exit 125 ;;
esac

BUILD_DIR="$(realpath -m "${BUILD_DIR:-$REPO_ROOT/build}")"
export BUILD_DIR
export TVQ_WINEPREFIX="$(realpath -m "${TVQ_WINEPREFIX:-$BUILD_DIR/wineprefix}")"
export WINEPREFIX="$TVQ_WINEPREFIX" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
WINE64="${WINE64:-/usr/lib/wine/wine64}"
TOOL_EXE="$BUILD_DIR/bin/$TOOL.exe"

fail() { echo "maintainer-tool: $*" >&2; exit 125; }

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
# Setting up and building say nothing unless they fail, so that stdout stays the tool's.
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ] || [ ! -f "$WINEPREFIX/system.reg" ] || [ ! -x "$WINE64" ]; then
  (source "$REPO_ROOT/tools/setup.sh") >"$log" 2>&1 || { cat "$log" >&2; fail "setting up $BUILD_DIR failed"; }
fi
cmake --build "$BUILD_DIR" --target "$TOOL" -j"$(nproc)" >"$log" 2>&1 || { cat "$log" >&2; fail "building $TOOL failed"; }
[ -f "$TOOL_EXE" ] || fail "$TOOL_EXE was not built"

wine_path() { printf 'Z:%s' "$(realpath -m "$1" | tr / '\\')"; }

args=()
position=0
path_value_next=false
for argument in "$@"; do
  position=$((position + 1))
  if $path_value_next; then
    args+=("$(wine_path "$argument")")
    path_value_next=false
    continue
  fi
  case "$argument" in
    --output|--ranges|--signatures|--new|--old) path_value_next=true; args+=("$argument") ;;
    -*) args+=("$argument") ;;
    *)
      if [ "$position" -eq "$first_operand" ] && [ -n "$argument" ]; then
        args+=("$(wine_path "$argument")")
      else
        args+=("$argument")
      fi ;;
  esac
done

# A Wine server of the project already up (a test run's) is used and left up; otherwise one is
# started for this run, so that Wine's system processes do not hold the caller's streams, and
# stopped afterwards.
marker="$WINEPREFIX/tvq-wineserver.pid"
server_was_up=false
[ -f "$marker" ] && kill -0 "$(cat "$marker" 2>/dev/null)" 2>/dev/null && server_was_up=true
if ! $server_was_up; then
  bash "$REPO_ROOT/tools/wine-server.sh" start >"$log" 2>&1 || { cat "$log" >&2; fail "no Wine server could be started"; }
fi

# Wine's own lines (debug channels, "wine: ..." notices) leave the tool's stderr, except the one
# that says the tool crashed; Windows line ends become Linux ones on both streams.
wine_lines_removed() {
  tr -d '\r' | grep -Pv '^([0-9a-f]{4}:(err|fixme|warn|trace):|wine(server)?: (?!Unhandled))' || true
}
exec 3> >(tr -d '\r')
answer=$!
"$WINE64" "$TOOL_EXE" "${args[@]}" 2>&1 1>&3 3>&- | wine_lines_removed >&2
status=${PIPESTATUS[0]}
exec 3>&-
wait "$answer"

$server_was_up || bash "$REPO_ROOT/tools/wine-server.sh" stop >/dev/null 2>&1
exit "$status"

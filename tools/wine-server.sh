#!/usr/bin/env bash
# One primed Wine server on the project's own prefix, for a whole test run.
#   wine-server.sh start   start it (or adopt the one an interrupted run of ours left), prime it,
#                          and check that a Wine process releases its output when it ends
#   wine-server.sh stop    stop it, only when this project started it
# Needs WINEPREFIX (the project's prefix); WINE64 and WINESERVER may name other Wine binaries.
#
# Why: the first Wine process of a server starts Wine's system processes (services, winedevice,
# plugplay, rpcss...), and they inherit that process's standard streams. When that process is a
# test under CTest, they keep the test's output pipe open for as long as they live, and CTest waits
# for end of file until its timeout. So the server is kept up for the whole run (left to itself it
# stops a few seconds after the last Wine process, and would start them again from the next test)
# and its system processes are started by a Wine process whose streams are /dev/null.
set -uo pipefail

WINE64="${WINE64:-/usr/lib/wine/wine64}"
WINESERVER="${WINESERVER:-$(dirname "$WINE64")/wineserver}"
: "${WINEPREFIX:?wine-server.sh: set WINEPREFIX to the project Wine prefix}"
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
MARKER="$WINEPREFIX/tvq-wineserver.pid"

fail() { echo "wine-server.sh: $*" >&2; exit 1; }

# A server serves one prefix and works in a directory named after the prefix's device and inode,
# so the server of this prefix is the wineserver process working there; no other server is seen.
server_pid() {
  local id pid
  id=$(stat -c '%d %i' "$WINEPREFIX" 2>/dev/null) || return 1
  id=$(printf 'server-%x-%x' $id)
  for pid in $(pgrep -u "$(id -u)" wineserver 2>/dev/null); do
    case "$(readlink "/proc/$pid/cwd" 2>/dev/null)" in
      */"$id") echo "$pid"; return 0 ;;
    esac
  done
  return 1
}

ours() { [ -f "$MARKER" ] && [ "$(cat "$MARKER" 2>/dev/null)" = "$1" ]; }

# Waits at most $2 seconds for process $1 to end.
wait_gone() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

start() {
  [ -f "$WINEPREFIX/system.reg" ] || fail "no Wine prefix in $WINEPREFIX (tools/setup.sh creates it)"
  local pid=""
  if pid=$(server_pid) && ! ours "$pid"; then
    # Another command of this project (a session, the main job) used the prefix moments ago; such
    # a server stops by itself seconds after its last process. One that stays is not ours to stop.
    wait_gone "$pid" 30 || fail "a Wine server this run did not start (pid $pid) keeps running on $WINEPREFIX; stop it with: WINEPREFIX='$WINEPREFIX' $WINESERVER -k"
  fi
  if ! pid=$(server_pid); then
    "$WINESERVER" -p </dev/null >/dev/null 2>&1 || fail "could not start a Wine server on $WINEPREFIX"
    # The server detaches before it settles in its directory: give it a moment to be seen there.
    local i
    for ((i = 0; i < 50; i++)); do
      pid=$(server_pid) && break
      sleep 0.1
    done
    [ -n "$pid" ] || fail "the Wine server on $WINEPREFIX ended as soon as it started"
    echo "$pid" > "$MARKER"
  fi
  # Right after a previous server of the prefix went down, the first program can fail while Wine
  # brings the prefix's system processes up again; a prefix that is really broken fails every time.
  local attempt
  for attempt in 1 2 3; do
    "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 && break
    [ "$attempt" -lt 3 ] || fail "Wine could not run a program in $WINEPREFIX"
    sleep 2
  done
  local seen
  seen=$(timeout 60 bash -c '"$0" cmd /c echo released | cat' "$WINE64" 2>/dev/null | tr -d '\r')
  [ "$seen" = released ] || fail "a Wine process's output stayed open after it ended: Wine's system processes hold it, so every test would hang until its timeout"
  echo "Wine server $pid on $WINEPREFIX is up and primed"
}

stop() {
  local pid
  if pid=$(server_pid) && ours "$pid"; then
    "$WINESERVER" -k </dev/null >/dev/null 2>&1
    wait_gone "$pid" 30 || fail "the Wine server $pid did not stop"
  fi
  rm -f "$MARKER"
}

case "${1:-}" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: wine-server.sh start|stop" >&2; exit 2 ;;
esac

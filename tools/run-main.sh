#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, then plays one simulated game session
# in which the loader stand-in loads main.dll from Mods/ inside sim.exe under Wine and the companion
# Lua mod runs in lua5.4. Prints the session's transcript and native.log; exits 0 only when every
# step of the session went as expected.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
# A primed Wine server, so that no Wine system process holds the session's streams open.
trap 'bash "$REPO_ROOT/tools/wine-server.sh" stop' EXIT
bash "$REPO_ROOT/tools/wine-server.sh" start >/dev/null
cmake --build "$BUILD_DIR" -j"$(nproc)"
bash "$REPO_ROOT/sim/session/play-session.sh" "$BUILD_DIR"

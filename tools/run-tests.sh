#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test under Wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
# One primed Wine server for the build's own Wine step and the whole test run; stopped at the end,
# also when the run is interrupted or the start itself fails (CTest's own fixture stops it on a normal
# end).
trap 'bash "$REPO_ROOT/tools/wine-server.sh" stop' EXIT
bash "$REPO_ROOT/tools/wine-server.sh" start
cmake --build "$BUILD_DIR" -j"$(nproc)"
# The MSVC-ABI probe also runs on the release main.dll, the file the package ships.
bash "$REPO_ROOT/tools/build-release-main.sh"
cd "$BUILD_DIR"
ctest --output-on-failure -j"$(nproc)" "$@"

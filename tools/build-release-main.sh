#!/usr/bin/env bash
# Configures build-release/ (the known-build table without the simulated game's entry) and builds
# the release main.dll there: what tools/package.sh ships and what the test command probes.
# Expects tools/setup.sh to have been sourced (REPO_ROOT, WINEPREFIX).
set -euo pipefail
REPO_ROOT="${REPO_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
RELEASE_DIR="${RELEASE_DIR:-$REPO_ROOT/build-release}"
cmake -S "$REPO_ROOT" -B "$RELEASE_DIR" -DCMAKE_TOOLCHAIN_FILE="$REPO_ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTVQ_WITH_SIMULATED_GAME=OFF -DTVQ_WINEPREFIX="$WINEPREFIX" >/dev/null
cmake --build "$RELEASE_DIR" -j"$(nproc)" --target main

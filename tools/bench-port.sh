#!/usr/bin/env bash
# Builds the porting benchmark and runs it under Wine: the code of every 64-bit PE DLL Wine ships
# laid into one executable of at least 150 MB, ten real functions learned from it and found in a
# relinked copy, timed against one memchr pass over the same bytes.
#
#   bash tools/bench-port.sh [<dll folder>]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
DLLS="${1:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}"
cmake --build "$BUILD_DIR" -j2 --target bench_port
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
windows() { echo "Z:$(cd "$1" && pwd | tr / '\\')"; }
"$WINE64" "$BUILD_DIR/bin/bench_port.exe" "$(windows "$DLLS")" "$(windows "$work")"

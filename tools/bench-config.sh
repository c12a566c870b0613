#!/usr/bin/env bash
# Builds the configuration benchmark and runs it under Wine. An optional argument sets how many
# times each text is configured (the best run counts).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
cmake --build "$BUILD_DIR" -j"$(nproc)" --target bench_config
"$WINE64" "$BUILD_DIR/bin/bench_config.exe" "$@"

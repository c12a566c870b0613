#!/usr/bin/env bash
# loader_check under Wine from Linux, with Linux paths: bash tools/loader-check.sh <loader_check's arguments>
# (tools/maintainer-tool.sh says how; on Windows run loader_check.exe directly).
exec bash "$(dirname "${BASH_SOURCE[0]}")/maintainer-tool.sh" loader_check "$@"

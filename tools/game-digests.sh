#!/usr/bin/env bash
# game_digests under Wine from Linux, with Linux paths: bash tools/game-digests.sh <game_digests's arguments>
# (tools/maintainer-tool.sh says how; on Windows run game_digests.exe directly).
exec bash "$(dirname "${BASH_SOURCE[0]}")/maintainer-tool.sh" game_digests "$@"

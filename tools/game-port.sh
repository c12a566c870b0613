#!/usr/bin/env bash
# game_port under Wine from Linux, with Linux paths: bash tools/game-port.sh <game_port's arguments>
# (tools/maintainer-tool.sh says how; on Windows run game_port.exe directly).
exec bash "$(dirname "${BASH_SOURCE[0]}")/maintainer-tool.sh" game_port "$@"

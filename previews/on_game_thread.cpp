/*
 * Answers the one check the preview operations make before touching game objects.
 */
#include "previews/on_game_thread.hpp"

#include "host/unreal.hpp"
#include "module/bridge_state.hpp"

bool on_game_thread() {
    return bridgeState.gameReady && RC::Unreal::IsGameThreadInitialized() && RC::Unreal::IsInGameThreadRaw();
}

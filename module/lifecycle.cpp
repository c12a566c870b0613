#include "module/lifecycle.hpp"

#include "host/unreal.hpp"
#include "hooks/hook_installation.hpp"
#include "hooks/purchase_scope.hpp"
#include "module/bridge_state.hpp"
#include "module/native_log.hpp"
#include "module/status_messages.hpp"
#include "previews/preview_restore.hpp"

void on_game_ready() {
    bridgeState.gameReady = 1;
    bridgeState.allSelected = 1;
    bridgeState.salesSelected = 1;
    for (uint8_t& selected : bridgeState.categorySelected) selected = 1;
    bridgeState.selectionReady = 1;
    log_line(lastMessage);
}

void tear_down() {
    if (bridgeState.gameReady && RC::Unreal::IsGameThreadInitialized() && RC::Unreal::IsInGameThreadRaw()) {
        try {
            restore_shop_previews();
        } catch (...) {
            // Teardown must finish; previews that could not be restored stay as the game has them.
        }
    }
    // Cleared before the detours go so nothing acts on half-removed hooks.
    bridgeState.purchaseHooksReady = 0;
    bridgeState.salesHooksReady = 0;
    bridgeState.gameReady = 0;
    // No refusal after teardown may still report the detours as ready.
    lastMessage = kWaitingForItemInterfaces;
    reset_purchase_scope();
    remove_installed_hooks();
    try {
        log_line("uninstalled");
    } catch (...) {
    }
}

#include "module/lifecycle.hpp"

#include "host/unreal.hpp"
#include "hooks/hook_installation.hpp"
#include "hooks/hook_library_guard.hpp"
#include "module/calls_in_flight.hpp"
#include "module/module_image.hpp"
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

namespace {

void log_quietly(const char* line) {
    try {
        log_line(line);
    } catch (...) {
    }
}

// Stops new entries into the detours; the trampolines stay until the hooks are removed, so a
// detour still running can finish its call into the game.
void disable_installed_hooks() {
    for (void* target : {bridgeState.unitQuoteTarget, bridgeState.sellQuoteTarget, bridgeState.purchaseEntryTarget,
                         bridgeState.grantTarget}) {
        if (target) hook_library_disable(target);
    }
}

// Far beyond any call the game makes through a detour, and short enough that a game thread blocked
// on the loader (which is waiting for this teardown) cannot hang the loader for good.
constexpr uint32_t kTeardownWaitBoundMs = 5000;

// A thread still inside may yet call a trampoline, and the loader frees the module when this
// returns: the hooks stay disabled but in place, and the module stays loaded. The targets are
// forgotten so that a later activation is refused by the hook library instead of reporting
// disabled hooks as installed.
void leave_hooks_to_a_thread_still_inside() {
    keep_module_loaded();
    bridgeState.unitQuoteTarget = nullptr;
    bridgeState.sellQuoteTarget = nullptr;
    bridgeState.purchaseEntryTarget = nullptr;
    bridgeState.grantTarget = nullptr;
    log_quietly("teardown stopped waiting: the module stays loaded with its hooks disabled");
}

}  // namespace

void tear_down() {
    const bool previewsShown = !bridgeState.pricePreviews.empty() || !bridgeState.gradePreviews.empty();
    if (bridgeState.gameReady && RC::Unreal::IsGameThreadInitialized() && RC::Unreal::IsInGameThreadRaw()) {
        try {
            restore_shop_previews();
        } catch (...) {
            // Teardown must finish; previews that could not be restored stay as the game has them.
        }
    } else if (bridgeState.gameReady && previewsShown) {
        // Off the game thread the previews are the game's to touch: a detour still running there
        // puts them back as it leaves.
        request_preview_restore_on_leaving();
    }
    // Cleared before the detours go so nothing acts on half-removed hooks.
    bridgeState.purchaseHooksReady = 0;
    bridgeState.salesHooksReady = 0;
    bridgeState.gameReady = 0;
    // No refusal after teardown may still report the detours as ready.
    lastMessage = kWaitingForItemInterfaces;
    reset_purchase_scope();
    // The loader frees the DLL once this returns: no thread may still be inside a detour or a
    // native function, nor about to call a trampoline.
    disable_installed_hooks();
    if (other_threads_inside()) log_quietly("teardown waits for the game thread to leave the module");
    if (!wait_until_no_other_thread_inside(kTeardownWaitBoundMs)) {
        leave_hooks_to_a_thread_still_inside();
    } else {
        if (withdraw_preview_restore()) log_quietly("shop previews were left as shown: teardown ran off the game thread");
        remove_installed_hooks();
    }
    log_quietly("uninstalled");
}

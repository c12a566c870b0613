#include "hooks/hook_installation.hpp"

#include <windows.h>

#include <MinHook.h>

#include "game/build_identification.hpp"
#include "game/exception_guard.hpp"
#include "game/guarded_memory.hpp"
#include "game/image_base.hpp"
#include "game/reflection_layout.hpp"
#include "game/sales_signatures.hpp"
#include "hooks/detour_entries.hpp"
#include "hooks/hook_library_guard.hpp"
#include "hooks/quote_detours.hpp"
#include "module/bridge_state.hpp"
#include "module/module_image.hpp"
#include "module/native_log.hpp"

namespace {

// The code the hook library decodes at a target: the patched bytes and the instructions they split.
// Checked before the library reads it, so that it never faults on a target we hand it.
constexpr size_t kTargetCodeWindow = 32;

bool target_code_readable(void* target) {
    return is_readable_range(reinterpret_cast<uintptr_t>(target), kTargetCodeWindow);
}

// A library that faulted may still hold its lock: nothing may call it again, not even to shut it
// down (activation does that whenever this flag is set and no group is installed).
void forget_faulted_library() {
    if (hook_library_faulted()) bridgeState.hookLibraryReady = 0;
}

bool ensure_hook_library() {
    if (bridgeState.hookLibraryReady) return true;
    if (hook_library_initialize() != MH_OK) {
        lastMessage = "The native Vaviviz hooks could not initialize.";
        return false;
    }
    bridgeState.hookLibraryReady = 1;
    return true;
}

// Both detours of a group go live in one step, with the process's other threads suspended.
bool enable_together(void* first, void* second) {
    return hook_library_queue_enable(first) == MH_OK && hook_library_queue_enable(second) == MH_OK &&
           hook_library_apply_queued() == MH_OK;
}

bool install_purchase_group() {
    if (bridgeState.grantTarget && bridgeState.purchaseEntryTarget) return true;
    const GameBuild* build = identify_game_build();
    if (!build) return false;
    if (!validate_shop_rpc_layout(L"/Script/DuneSandbox.DunePlayerCharacter:ServerPurchaseShopItems",
                                  L"ItemTemplateId")) {
        lastMessage = "The native purchase parameters changed.";
        return false;
    }
    const uintptr_t imageBase = game_image_base();
    void* grantTarget = reinterpret_cast<void*>(imageBase + build->ranges[kItemGrantRange].rva);
    void* purchaseTarget = reinterpret_cast<void*>(imageBase + build->ranges[kPurchaseEntryRange].rva);
    if (!ensure_hook_library()) return false;
    if (!target_code_readable(grantTarget) ||
        hook_library_create(grantTarget, reinterpret_cast<void*>(&guarded_item_grant), &bridgeState.grantTrampoline) !=
            MH_OK) {
        lastMessage = "The native item grant is already owned.";
        return false;
    }
    if (!target_code_readable(purchaseTarget) ||
        hook_library_create(purchaseTarget, reinterpret_cast<void*>(&guarded_purchase_entry),
                            &bridgeState.purchaseEntryTrampoline) != MH_OK) {
        hook_library_remove(grantTarget);
        lastMessage = "The native purchase entry is already owned.";
        return false;
    }
    if (!enable_together(grantTarget, purchaseTarget)) {
        hook_library_disable(grantTarget);
        hook_library_disable(purchaseTarget);
        hook_library_remove(purchaseTarget);
        hook_library_remove(grantTarget);
        lastMessage = "The native purchase hooks could not be enabled.";
        return false;
    }
    bridgeState.grantTarget = grantTarget;
    bridgeState.purchaseEntryTarget = purchaseTarget;
    bridgeState.directPurchaseReady = 1;
    log_line("Direct native purchase and grant hooks ready.");
    return true;
}

bool install_sales_group() {
    if (bridgeState.sellQuoteTarget && bridgeState.unitQuoteTarget) return true;
    void* sellTarget = inspect_sales_signatures();
    void* unitTarget = bridgeState.unitQuoteCall;
    if (!sellTarget || !unitTarget) {
        lastMessage = "The native merchant prices could not be validated.";
        return false;
    }
    if (!ensure_hook_library()) return false;
    if (!target_code_readable(sellTarget) ||
        hook_library_create(sellTarget, reinterpret_cast<void*>(&sell_quote_detour), &bridgeState.sellQuoteTrampoline) !=
            MH_OK) {
        lastMessage = "The native sell quote is already owned.";
        return false;
    }
    if (!target_code_readable(unitTarget) ||
        hook_library_create(unitTarget, reinterpret_cast<void*>(&unit_quote_detour), &bridgeState.unitQuoteCall) !=
            MH_OK) {
        hook_library_remove(sellTarget);
        lastMessage = "The native unit quote is already owned.";
        return false;
    }
    if (!enable_together(sellTarget, unitTarget)) {
        hook_library_disable(sellTarget);
        hook_library_disable(unitTarget);
        hook_library_remove(sellTarget);
        hook_library_remove(unitTarget);
        lastMessage = "The native merchant quotes could not be enabled.";
        return false;
    }
    bridgeState.sellQuoteTarget = sellTarget;
    bridgeState.unitQuoteTarget = unitTarget;
    log_line("native unit ask and fair buyback customization ready");
    return true;
}

struct Installation {
    bool (*install)();
    volatile bool installed;
};

TVQ_NOINLINE void run_installation(void* context) {
    auto* installation = static_cast<Installation*>(context);
    installation->installed = installation->install();
}

// A fault in the game's memory or code while identifying and checking, or inside the hook library
// (caught there, see hook_library_guard), ends the installation with the group's fault message.
bool install_guarded(bool (*install)(), const char* faultMessage) {
    const bool faultedBefore = hook_library_faulted();
    Installation installation{install, false};
    const bool returned = call_guarded(&run_installation, &installation);
    forget_faulted_library();
    if (!returned || hook_library_faulted() != faultedBefore) {
        lastMessage = faultMessage;
        return false;
    }
    return installation.installed;
}

void remove_hook(void*& target) {
    if (!target) return;
    hook_library_disable(target);
    hook_library_remove(target);
    target = nullptr;
}

}  // namespace

bool install_purchase_hooks() {
    return install_guarded(&install_purchase_group, "Native stock signature inspection failed.");
}

bool install_sales_hooks() { return install_guarded(&install_sales_group, "Native sales signature inspection failed."); }

void remove_installed_hooks() {
    // Detours the faulted library can no longer take out (a fault part way through switching may
    // even have left one written that was never recorded) jump into this module's code; they find
    // it torn down and pass every call on.
    if (hook_library_faulted()) keep_module_loaded();
    remove_hook(bridgeState.unitQuoteTarget);
    remove_hook(bridgeState.sellQuoteTarget);
    remove_hook(bridgeState.purchaseEntryTarget);
    remove_hook(bridgeState.grantTarget);
    if (bridgeState.hookLibraryReady) {
        hook_library_uninitialize();
        bridgeState.hookLibraryReady = 0;
    }
}

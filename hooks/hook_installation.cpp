#include "hooks/hook_installation.hpp"

#include <MinHook.h>

#include "game/build_identification.hpp"
#include "game/exception_guard.hpp"
#include "game/image_base.hpp"
#include "game/reflection_layout.hpp"
#include "game/sales_signatures.hpp"
#include "hooks/detour_entries.hpp"
#include "hooks/quote_detours.hpp"
#include "module/bridge_state.hpp"
#include "module/native_log.hpp"

namespace {

bool ensure_hook_library() {
    if (bridgeState.hookLibraryReady) return true;
    if (MH_Initialize() != MH_OK) {
        lastMessage = "The native Vaviviz hooks could not initialize.";
        return false;
    }
    bridgeState.hookLibraryReady = 1;
    return true;
}

// Both detours of a group go live in one step, with the process's other threads suspended.
bool enable_together(void* first, void* second) {
    return MH_QueueEnableHook(first) == MH_OK && MH_QueueEnableHook(second) == MH_OK && MH_ApplyQueued() == MH_OK;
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
    if (MH_CreateHook(grantTarget, reinterpret_cast<void*>(&guarded_item_grant), &bridgeState.grantTrampoline) != MH_OK) {
        lastMessage = "The native item grant is already owned.";
        return false;
    }
    if (MH_CreateHook(purchaseTarget, reinterpret_cast<void*>(&guarded_purchase_entry),
                      &bridgeState.purchaseEntryTrampoline) != MH_OK) {
        MH_RemoveHook(grantTarget);
        lastMessage = "The native purchase entry is already owned.";
        return false;
    }
    if (!enable_together(grantTarget, purchaseTarget)) {
        MH_DisableHook(grantTarget);
        MH_DisableHook(purchaseTarget);
        MH_RemoveHook(purchaseTarget);
        MH_RemoveHook(grantTarget);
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
    if (MH_CreateHook(sellTarget, reinterpret_cast<void*>(&sell_quote_detour), &bridgeState.sellQuoteTrampoline) !=
        MH_OK) {
        lastMessage = "The native sell quote is already owned.";
        return false;
    }
    if (MH_CreateHook(unitTarget, reinterpret_cast<void*>(&unit_quote_detour), &bridgeState.unitQuoteCall) != MH_OK) {
        MH_RemoveHook(sellTarget);
        lastMessage = "The native unit quote is already owned.";
        return false;
    }
    if (!enable_together(sellTarget, unitTarget)) {
        MH_DisableHook(sellTarget);
        MH_DisableHook(unitTarget);
        MH_RemoveHook(sellTarget);
        MH_RemoveHook(unitTarget);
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

bool install_guarded(bool (*install)(), const char* faultMessage) {
    Installation installation{install, false};
    if (!call_guarded(&run_installation, &installation)) {
        lastMessage = faultMessage;
        return false;
    }
    return installation.installed;
}

void remove_hook(void*& target) {
    if (!target) return;
    MH_DisableHook(target);
    MH_RemoveHook(target);
    target = nullptr;
}

}  // namespace

bool install_purchase_hooks() {
    return install_guarded(&install_purchase_group, "Native stock signature inspection failed.");
}

bool install_sales_hooks() { return install_guarded(&install_sales_group, "Native sales signature inspection failed."); }

void remove_installed_hooks() {
    remove_hook(bridgeState.unitQuoteTarget);
    remove_hook(bridgeState.sellQuoteTarget);
    remove_hook(bridgeState.purchaseEntryTarget);
    remove_hook(bridgeState.grantTarget);
    if (bridgeState.hookLibraryReady) {
        MH_Uninitialize();
        bridgeState.hookLibraryReady = 0;
    }
}

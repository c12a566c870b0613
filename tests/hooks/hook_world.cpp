#include "tests/hooks/hook_world.hpp"

#include <windows.h>

#include "hook_engine/minhook_fault_injection.h"

#include "hooks/hook_installation.hpp"
#include "sim/native_functions.hpp"

namespace testsupport {

HookWorld::HookWorld() {
    define_shop_reflection();
    const auto base = reinterpret_cast<uintptr_t>(GetModuleHandleW(nullptr));
    build.label = "Linked simulated game";
    for (size_t i = 0; i < kHashedRangeCount; ++i) {
        build.ranges[i] = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(simulated_game_functions()[i]) - base), 16,
                           ""};
    }
    // Identification itself is covered elsewhere; here the build counts as identified.
    bridgeState.identifiedBuild = &build;
    bridgeState.gameReady = 1;
    for (uint8_t& selected : bridgeState.categorySelected) selected = 1;
    bridgeState.salesSelected = 1;
    bridgeState.allSelected = 1;
    bridgeState.selectionReady = 1;
    standin::make_current_thread_game_thread();
    minhook_clear_injected_failures();
}

HookWorld::~HookWorld() {
    minhook_clear_injected_failures();
    remove_installed_hooks();
    bridgeState.identifiedBuild = nullptr;
    bridgeState.purchaseHooksReady = 0;
    bridgeState.salesHooksReady = 0;
    bridgeState.directPurchaseReady = 0;
    bridgeState.gameReady = 0;
    bridgeState.unitQuoteCall = nullptr;
    bridgeState.vendorRowLookup = nullptr;
    bridgeState.grantTrampoline = nullptr;
    bridgeState.purchaseEntryTrampoline = nullptr;
    bridgeState.sellQuoteTrampoline = nullptr;
    lastMessage = "Waiting for native item interfaces.";
}

void* HookWorld::function(size_t range) const { return const_cast<void*>(simulated_game_functions()[range]); }

bool HookWorld::patched(size_t range) const { return *static_cast<const uint8_t*>(function(range)) == 0xE9; }

}  // namespace testsupport

#include "hooks/detour_entries.hpp"

#include "game/exception_guard.hpp"
#include "game/guarded_memory.hpp"
#include "game/seen_regions.hpp"
#include "hooks/purchase_detours.hpp"
#include "module/calls_in_flight.hpp"

namespace {

// The grant result the game reads when nothing was granted: all zero, "granted" flag included.
constexpr size_t kEmptyGrantResultBytes = 35;

struct PurchaseEntryCall {
    void* character;
    void* vendor;
    const uint64_t* templateId;
    int32_t quantity;
};

TVQ_NOINLINE void run_purchase_detour(void* context) {
    const auto& call = *static_cast<const PurchaseEntryCall*>(context);
    managed_purchase_detour(call.character, call.vendor, call.templateId, call.quantity);
}

struct ItemGrantCall {
    void* result;
    void* context;
    void* recipient;
    void* description;
    uint8_t kind;
    void* extra;
    void* returned;
};

TVQ_NOINLINE void run_grant_detour(void* context) {
    auto& call = *static_cast<ItemGrantCall*>(context);
    call.returned = item_grant_detour(call.result, call.context, call.recipient, call.description, call.kind, call.extra);
}

}  // namespace

// The module call is held out here: a caught exception abandons the frames inside the guard
// without running their destructors, and a count left raised would hold teardown forever.
void guarded_purchase_entry(void* character, void* vendor, const uint64_t* templateId, int32_t quantity) {
    const ModuleCall inside;
    const RegionQueryScope regions;
    PurchaseEntryCall call{character, vendor, templateId, quantity};
    call_catching_all(&run_purchase_detour, &call);
}

void* guarded_item_grant(void* result, void* context, void* recipient, void* description, uint8_t kind, void* extra) {
    const ModuleCall inside;
    const RegionQueryScope regions;
    ItemGrantCall call{result, context, recipient, description, kind, extra, nullptr};
    if (call_catching_all_but(&run_grant_detour, &call, kAbandonPurchaseExceptionCode)) return call.returned;
    static constexpr uint8_t kZeros[kEmptyGrantResultBytes] = {};
    write_guarded(reinterpret_cast<uintptr_t>(result), kZeros, sizeof kZeros);
    return result;
}

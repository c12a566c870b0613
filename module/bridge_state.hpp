#pragma once
// The one process-wide state record. Only the game thread writes it (detours read it from any
// thread), so it holds plain bytes and no locks.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "config/merchant_policy_entry.hpp"
#include "config/name_key.hpp"
#include "game/game_build.hpp"
#include "previews/preview_entries.hpp"

constexpr size_t kCategoryCount = 12;

struct BridgeState {
    uint8_t gameReady;
    uint8_t purchaseHooksReady;
    uint8_t directPurchaseReady;
    uint8_t salesHooksReady;
    uint8_t hookLibraryReady;
    uint8_t selectionReady;
    uint8_t policyActive;
    uint8_t buyPolicyActive;
    uint8_t allSelected;
    uint8_t salesSelected;
    uint8_t categorySelected[kCategoryCount];

    void* sellQuoteTrampoline;
    void* unitQuoteCall;
    void* unitQuoteTarget;
    int32_t lastQuantity;
    int32_t lastBefore;
    std::unordered_map<NameKey, MerchantPolicyEntry> merchantPolicy;
    void* vendorRowLookup;
    void* sellQuoteTarget;
    NameKey currencyIdentity;
    int32_t lastAfter;
    std::unordered_map<NameKey, int32_t> priceCatalog;
    uint64_t quoteCalls;
    uint64_t eligibleQuotes;
    uint64_t floorsRaised;
    void* grantTarget;
    void* grantTrampoline;
    void* purchaseEntryTrampoline;
    void* purchaseEntryTarget;
    int64_t purchaseTokenCounter;
    std::unordered_map<NameKey, uint8_t> exchangeCatalog;
    std::vector<GradePreviewEntry> gradePreviews;
    std::vector<PricePreviewEntry> pricePreviews;
    const GameBuild* identifiedBuild;
    MerchantVendorRows merchantVendorRows;
};

extern BridgeState bridgeState;

// The single status channel: always one of the program's static texts, never built text.
extern const char* lastMessage;

// Last unit ask seen by the unit-quote detour; -1 until one is seen.
extern int32_t lastUnitAsk;

// The default row of the merchant customization policy.
extern MerchantPolicyEntry defaultPolicy;

#include "hooks/quote_detours.hpp"

#include <algorithm>

#include "config/merchant_policy_lookup.hpp"
#include "game/exception_guard.hpp"
#include "game/guarded_memory.hpp"
#include "game/seen_regions.hpp"
#include "game/session_gate.hpp"
#include "hooks/quote_prices.hpp"
#include "host/unreal.hpp"
#include "module/bridge_state.hpp"
#include "module/calls_in_flight.hpp"
#include "previews/merchant_rows.hpp"
#include "previews/on_game_thread.hpp"
#include "previews/price_scaling.hpp"
#include "previews/shop_preview.hpp"

// Both detours let the game compute its result first, outside any guard, so the game's own
// exceptions stay the game's. What the module does afterwards runs under call_catching_all: an
// exception from the loader, the game functions the module calls or the module itself ends there
// and the game gets its own result (a changed quote is written back only as the last step).

namespace {

constexpr uintptr_t kBuyItemsAfterBuyTags = kRowBuyItemsOffset - kRowBuyTagsOffset;
constexpr MerchantPolicyEntry kNeutralPolicy{1.0, 1.0, 0, 0};

bool is_local_authority(void* character) {
    return check_local_authority(static_cast<RC::Unreal::UObject*>(character)) == kLocalAuthorityAllowed;
}

bool read_item_and_quote(const void* item, const QuoteValue* out, NameKey& templateName, QuoteValue& quote) {
    return read_guarded(reinterpret_cast<uintptr_t>(item) + kItemTemplateOffset, &templateName, sizeof templateName) &&
           read_guarded(reinterpret_cast<uintptr_t>(out), &quote, sizeof quote);
}

bool is_valid_ask(const QuoteValue& quote) {
    return quote.currency == bridgeState.currencyIdentity && quote.amount >= 0 && is_usable_ask_status(quote.status);
}

// ---- Unit ask -------------------------------------------------------------------------------

struct UnitQuoteCall {
    QuoteValue* out;
    void* character;
    void* buyTags;
    void* buyItems;
    void* item;
};

TVQ_NOINLINE void apply_unit_ask_policy(void* context) {
    const auto& call = *static_cast<const UnitQuoteCall*>(context);
    if (!on_game_thread()) return;
    NameKey templateName = 0;
    QuoteValue quote{};
    if (!read_item_and_quote(call.item, call.out, templateName, quote)) return;
    if (quote.currency != bridgeState.currencyIdentity) return;
    // A copy: the session gate below runs ProcessEvent, whose pre-hook runs Lua actions that may
    // replace the policy.
    const MerchantPolicyEntry policy = merchant_policy_for(templateName);
    if (!customizes_unit_ask(policy)) return;
    const auto tags = reinterpret_cast<uintptr_t>(call.buyTags);
    if (tags < kRowBuyTagsOffset || reinterpret_cast<uintptr_t>(call.buyItems) != tags + kBuyItemsAfterBuyTags ||
        !is_merchant_vendor_row(tags - kRowBuyTagsOffset) || !is_local_authority(call.character)) {
        return;
    }
    if (customize_unit_ask(quote, policy)) {
        write_guarded(reinterpret_cast<uintptr_t>(call.out), &quote, sizeof quote);
    }
}

// ---- Buy-back -------------------------------------------------------------------------------

struct SellQuoteCall {
    QuoteValue* out;
    void* character;
    void* vendorRow;
    void* item;
    int32_t quantity;
};

// The game's own unit ask at this merchant, without the unit-quote customization; false when the
// game gave none that counts as an ask.
bool game_unit_ask(const SellQuoteCall& call, QuoteValue& unit) {
    const auto row = reinterpret_cast<uintptr_t>(call.vendorRow);
    alignas(8) uint8_t unitBuffer[32] = {};
    auto* unitOut = reinterpret_cast<QuoteValue*>(unitBuffer);
    return reinterpret_cast<UnitQuoteFunction>(bridgeState.unitQuoteCall)(
               unitOut, call.character, reinterpret_cast<void*>(row + kRowBuyTagsOffset),
               reinterpret_cast<void*>(row + kRowBuyItemsOffset), call.item, true) == unitOut &&
           read_guarded(reinterpret_cast<uintptr_t>(unitOut), &unit, sizeof unit) && is_valid_ask(unit);
}

// What the player pays this merchant for one unit right now: the game's ask as the unit-quote
// detour customizes it. -1 when the player cannot buy it at that price (the result does not fit).
int64_t player_unit_price(const QuoteValue& gameAsk, NameKey templateName) {
    QuoteValue paid = gameAsk;
    if (bridgeState.policyActive && bridgeState.buyPolicyActive) {
        customize_unit_ask(paid, merchant_policy_for(templateName));
    }
    return paid.status == kQuoteStatusOverflow ? -1 : paid.amount;
}

TVQ_NOINLINE void apply_fair_floor(void* context) {
    const auto& call = *static_cast<const SellQuoteCall*>(context);
    if (!bridgeState.gameReady || !RC::Unreal::IsGameThreadInitialized() || !RC::Unreal::IsInGameThreadRaw() ||
        !is_merchant_vendor_row(reinterpret_cast<uint64_t>(call.vendorRow))) {
        return;
    }
    ++bridgeState.quoteCalls;

    NameKey templateName = 0;
    QuoteValue quote{};
    if (!read_item_and_quote(call.item, call.out, templateName, quote)) return;
    if (quote.status != kQuoteStatusOk || quote.currency != bridgeState.currencyIdentity) return;
    // Copied before the session gate: its ProcessEvent calls run Lua actions, which may replace the
    // price catalog.
    const auto reference = bridgeState.priceCatalog.find(templateName);
    const int64_t referencePrice = reference != bridgeState.priceCatalog.end() ? reference->second : -1;
    if (!is_local_authority(call.character)) return;
    ++bridgeState.eligibleQuotes;

    if (!is_readable_range(reinterpret_cast<uintptr_t>(call.vendorRow), kVendorRowBytes)) return;
    QuoteValue unit{};
    const bool unitIsValidAsk = game_unit_ask(call, unit);

    lastUnitAsk = unitIsValidAsk ? unit.amount : static_cast<int32_t>(referencePrice);
    bridgeState.lastQuantity = call.quantity;
    bridgeState.lastBefore = quote.amount;

    const MerchantPolicyEntry policy = bridgeState.policyActive ? merchant_policy_for(templateName) : kNeutralPolicy;
    if (bridgeState.currencyIdentity == 0 || quote.currency != bridgeState.currencyIdentity || quote.amount < 0 ||
        call.quantity <= 0 || !is_valid_price_entry(policy)) {
        bridgeState.lastAfter = quote.amount;
        return;
    }

    BuyBackTerms terms{quote.amount, call.quantity, referencePrice, -1};
    if (unitIsValidAsk) {
        terms.ask = std::max<int64_t>(terms.ask, unit.amount);
        terms.playerUnitPrice = player_unit_price(unit, templateName);
    }
    const QuoteValue game = quote;
    price_buy_back(quote, terms, policy);
    if (quote.amount == game.amount && quote.status == game.status) {
        bridgeState.lastAfter = quote.amount;
        return;
    }
    if (!write_guarded(reinterpret_cast<uintptr_t>(call.out), &quote, sizeof quote)) {
        bridgeState.lastAfter = bridgeState.lastBefore;
        return;
    }
    if (quote.amount > game.amount) ++bridgeState.floorsRaised;
    bridgeState.lastAfter = quote.amount;
}

}  // namespace

QuoteValue* unit_quote_detour(QuoteValue* out, void* character, void* buyTags, void* buyItems, void* item, bool flag) {
    const ModuleCall inside;
    const RegionQueryScope regions;
    QuoteValue* returned =
        reinterpret_cast<UnitQuoteFunction>(bridgeState.unitQuoteCall)(out, character, buyTags, buyItems, item, flag);
    if (!flag || !bridgeState.buyPolicyActive || !bridgeState.policyActive || !bridgeState.salesHooksReady ||
        returned != out || returned == nullptr || item == nullptr || buyTags == nullptr) {
        return returned;
    }
    UnitQuoteCall call{out, character, buyTags, buyItems, item};
    call_catching_all(&apply_unit_ask_policy, &call);
    return returned;
}

QuoteValue* sell_quote_detour(QuoteValue* out, void* character, uint64_t third, void* vendorRow, void* item,
                              uint64_t sixth, int32_t seventh, uint64_t eighth, int32_t quantity, uint64_t tenth) {
    const ModuleCall inside;
    const RegionQueryScope regions;
    QuoteValue* returned = reinterpret_cast<SellQuoteFunction>(bridgeState.sellQuoteTrampoline)(
        out, character, third, vendorRow, item, sixth, seventh, eighth, quantity, tenth);
    if (!bridgeState.salesHooksReady || returned != out || returned == nullptr || vendorRow == nullptr ||
        item == nullptr) {
        return returned;
    }
    SellQuoteCall call{out, character, vendorRow, item, quantity};
    call_catching_all(&apply_fair_floor, &call);
    return returned;
}

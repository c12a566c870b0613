#include "hooks/quote_detours.hpp"

#include <algorithm>

#include "config/merchant_policy_lookup.hpp"
#include "game/guarded_memory.hpp"
#include "game/session_gate.hpp"
#include "host/unreal.hpp"
#include "module/bridge_state.hpp"
#include "module/calls_in_flight.hpp"
#include "previews/merchant_rows.hpp"
#include "previews/on_game_thread.hpp"
#include "previews/price_scaling.hpp"
#include "previews/shop_preview.hpp"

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

}  // namespace

QuoteValue* unit_quote_detour(QuoteValue* out, void* character, void* buyTags, void* buyItems, void* item, bool flag) {
    const ModuleCall inside;
    QuoteValue* returned =
        reinterpret_cast<UnitQuoteFunction>(bridgeState.unitQuoteCall)(out, character, buyTags, buyItems, item, flag);
    if (!flag || !bridgeState.buyPolicyActive || !bridgeState.policyActive || !bridgeState.salesHooksReady ||
        !on_game_thread() || returned != out || returned == nullptr || item == nullptr || buyTags == nullptr) {
        return returned;
    }
    NameKey templateName = 0;
    QuoteValue quote{};
    if (!read_item_and_quote(item, out, templateName, quote)) return returned;
    if (quote.currency != bridgeState.currencyIdentity) return returned;
    // A copy: the session gate below runs ProcessEvent, whose pre-hook runs Lua actions that may
    // replace the policy.
    const MerchantPolicyEntry policy = merchant_policy_for(templateName);
    if (!customizes_unit_ask(policy)) return returned;
    const auto tags = reinterpret_cast<uintptr_t>(buyTags);
    if (tags < kRowBuyTagsOffset || reinterpret_cast<uintptr_t>(buyItems) != tags + kBuyItemsAfterBuyTags ||
        !is_merchant_vendor_row(tags - kRowBuyTagsOffset) || !is_local_authority(character) ||
        !is_usable_ask_status(quote.status) || quote.amount < 0 || !is_valid_price_entry(policy)) {
        return returned;
    }
    const int64_t base = policy.buyUnitPrice != 0 ? policy.buyUnitPrice : quote.amount;
    if (scale_price(quote, base, policy.buyFactor)) {
        write_guarded(reinterpret_cast<uintptr_t>(out), &quote, sizeof quote);
    }
    return returned;
}

QuoteValue* sell_quote_detour(QuoteValue* out, void* character, uint64_t third, void* vendorRow, void* item,
                              uint64_t sixth, int32_t seventh, uint64_t eighth, int32_t quantity, uint64_t tenth) {
    const ModuleCall inside;
    QuoteValue* returned = reinterpret_cast<SellQuoteFunction>(bridgeState.sellQuoteTrampoline)(
        out, character, third, vendorRow, item, sixth, seventh, eighth, quantity, tenth);
    if (!bridgeState.salesHooksReady || !bridgeState.gameReady || !RC::Unreal::IsGameThreadInitialized() ||
        !RC::Unreal::IsInGameThreadRaw() || returned != out || returned == nullptr || vendorRow == nullptr ||
        item == nullptr || !is_merchant_vendor_row(reinterpret_cast<uint64_t>(vendorRow))) {
        return returned;
    }
    ++bridgeState.quoteCalls;

    NameKey templateName = 0;
    QuoteValue quote{};
    if (!read_item_and_quote(item, out, templateName, quote)) return returned;
    if (quote.status != kQuoteStatusOk || quote.currency != bridgeState.currencyIdentity) return returned;
    // Copied before the session gate: its ProcessEvent calls run Lua actions, which may replace the
    // price catalog.
    const auto reference = bridgeState.priceCatalog.find(templateName);
    const bool hasReference = reference != bridgeState.priceCatalog.end();
    const int64_t referencePrice = hasReference ? reference->second : -1;
    if (!is_local_authority(character)) return returned;
    ++bridgeState.eligibleQuotes;

    const auto row = reinterpret_cast<uintptr_t>(vendorRow);
    if (!is_readable_range(row, kVendorRowBytes)) return returned;

    // The game's own unit ask, without the unit-quote customization.
    alignas(8) uint8_t unitBuffer[32] = {};
    auto* unitOut = reinterpret_cast<QuoteValue*>(unitBuffer);
    QuoteValue unit{};
    const bool unitObtained =
        reinterpret_cast<UnitQuoteFunction>(bridgeState.unitQuoteCall)(unitOut, character,
                                                                       reinterpret_cast<void*>(row + kRowBuyTagsOffset),
                                                                       reinterpret_cast<void*>(row + kRowBuyItemsOffset),
                                                                       item, true) == unitOut &&
        read_guarded(reinterpret_cast<uintptr_t>(unitOut), &unit, sizeof unit);
    const bool unitIsValidAsk = unitObtained && is_valid_ask(unit);

    lastUnitAsk = unitIsValidAsk ? unit.amount : static_cast<int32_t>(referencePrice);
    bridgeState.lastQuantity = quantity;
    bridgeState.lastBefore = quote.amount;

    const MerchantPolicyEntry policy = bridgeState.policyActive ? merchant_policy_for(templateName) : kNeutralPolicy;
    if (bridgeState.currencyIdentity == 0 || quote.currency != bridgeState.currencyIdentity || quote.amount < 0 ||
        quantity <= 0 || !is_valid_price_entry(policy)) {
        bridgeState.lastAfter = quote.amount;
        return returned;
    }

    int64_t ask = referencePrice;
    if (unitIsValidAsk) ask = std::max<int64_t>(ask, unit.amount);
    int64_t base = 0;
    if (policy.sellUnitPrice != 0) {
        base = int64_t{policy.sellUnitPrice} * quantity;
    } else {
        base = quote.amount;
        if (ask >= 0) base = std::max<int64_t>(base, int64_t{quantity} * ((ask + 1) / 2));
    }

    const int32_t gameAmount = quote.amount;
    if (!scale_price(quote, base, policy.sellFactor)) {
        bridgeState.lastAfter = quote.amount;
        return returned;
    }
    if (!write_guarded(reinterpret_cast<uintptr_t>(out), &quote, sizeof quote)) {
        bridgeState.lastAfter = bridgeState.lastBefore;
        return returned;
    }
    if (quote.amount > gameAmount) ++bridgeState.floorsRaised;
    bridgeState.lastAfter = quote.amount;
    return returned;
}

// Showing the customized buy price in a shop preview, the same price the unit-quote detour makes
// the game charge.
#include <string_view>

#include "config/merchant_policy_lookup.hpp"
#include "game/guarded_memory.hpp"
#include "game/object_liveness.hpp"
#include "game/session_gate.hpp"
#include "hooks/quote_value.hpp"
#include "host/unreal.hpp"
#include "lua_bridge/call_conventions.hpp"
#include "lua_bridge/native_functions.hpp"
#include "module/bridge_state.hpp"
#include "previews/merchant_rows.hpp"
#include "previews/on_game_thread.hpp"
#include "previews/preview_registry.hpp"
#include "previews/price_scaling.hpp"
#include "previews/shop_preview.hpp"

namespace {

constexpr wchar_t kPricePreviewContext[] = L"TVQ Vaviviz price preview";

// An exact match against the five managed identities; any other merchant name gets a plain false
// rather than a refusal.
bool is_merchant_identity(std::string_view merchant) {
    for (const char* identity : kMerchantIdentities) {
        if (merchant == identity) return true;
    }
    return false;
}

// The vendor table is looked up by path on every call; a missing table, like a missing row, gives
// 0, which is_merchant_vendor_row rejects.
uint64_t look_up_merchant_row(std::string_view merchant) {
    RC::Unreal::UObject* table = find_object_by_path(kVendorTablePath);
    return table ? look_up_vendor_row(table, merchant, kPricePreviewContext) : 0;
}

// Applies the buy policy to the game's quote in `buffer`, exactly as the unit-quote detour would;
// leaves it alone when any condition fails.
void customize_quote(QuoteValue* returned, uint8_t* buffer, uint64_t item, uint64_t row, void* character) {
    // The buy policy flag is checked only here: the caller's check covers the policy and sales
    // hooks but not it, so a disabled buy policy leaves the game's quote as it is.
    if (!bridgeState.buyPolicyActive || !bridgeState.policyActive || !bridgeState.salesHooksReady || !on_game_thread()) {
        return;
    }
    // The call must have written its result into the local buffer; a result placed anywhere else
    // is not touched.
    if (reinterpret_cast<uint8_t*>(returned) != buffer || item == 0) return;
    NameKey templateName = 0;
    QuoteValue quote{};
    if (!read_guarded(static_cast<uintptr_t>(item + kItemTemplateOffset), &templateName, sizeof templateName) ||
        !read_guarded(reinterpret_cast<uintptr_t>(buffer), &quote, sizeof quote)) {
        return;
    }
    if (quote.currency != bridgeState.currencyIdentity) return;
    // A copy: the session gate runs ProcessEvent, whose pre-hook may run a Lua action that
    // replaces the policy.
    const MerchantPolicyEntry policy = merchant_policy_for(templateName);
    if (!customizes_unit_ask(policy)) return;
    if (!is_merchant_vendor_row(row) ||
        check_local_authority(static_cast<RC::Unreal::UObject*>(character)) != kLocalAuthorityAllowed) {
        return;
    }
    if (!is_usable_ask_status(quote.status) || quote.amount < 0 || !is_valid_price_entry(policy)) return;
    // A fixed buyUnitPrice replaces the game's amount as the base, and 0 keeps the quoted amount;
    // scale_price then applies buyFactor. For example, a quote of 100 is scaled from 100 when
    // buyUnitPrice is 0, and from 40 when it is 40.
    const int64_t base = policy.buyUnitPrice != 0 ? policy.buyUnitPrice : quote.amount;
    // The quote is written back only when scaling succeeded; otherwise the game's own quote
    // stands.
    if (scale_price(quote, base, policy.buyFactor)) {
        write_guarded(reinterpret_cast<uintptr_t>(buffer), &quote, sizeof quote);
    }
}

}  // namespace

// The Lua arguments are a shop preview address, the local character and a merchant identity; the
// reply is true only when the preview's displayed price was changed.
int lua_preview_buy_price(const Lua& lua) {
    return reply_guarded(lua, RefusalValue::False, "The merchant price preview could not be prepared.", [&] {
        if (!on_game_thread() || !bridgeState.salesHooksReady || !bridgeState.policyActive) {
            return reply_refusal(lua, RefusalValue::False, "Merchant prices are unavailable.");
        }
        constexpr std::array types{ArgumentType::Integer, ArgumentType::Integer, ArgumentType::String};
        if (!arguments_match(lua, {ArgumentType::Integer, ArgumentType::Integer, ArgumentType::String})) {
            return reply_refusal(lua, RefusalValue::False, "Pass a shop preview, local character and merchant identity.");
        }
        const auto arguments = read_arguments(lua, types);
        const auto preview = static_cast<uint64_t>(arguments[0].integer);
        auto* character = reinterpret_cast<RC::Unreal::UObject*>(arguments[1].integer);
        const std::string_view merchant = arguments[2].text;

        if (check_local_authority(character) != kLocalAuthorityAllowed) {
            return reply_refusal(lua, RefusalValue::False, "Local authoritative singleplayer is required.");
        }
        // An unknown merchant, or an item without a custom unit ask, is not a refusal: there is
        // nothing to show, so the reply is a plain false.
        if (!is_merchant_identity(merchant)) return reply_false(lua);
        ShopPreviewSnapshot snapshot{};
        if (!read_shop_preview(preview, snapshot)) {
            return reply_refusal(lua, RefusalValue::False, "Only an unsaved shop preview can display a custom buy price.");
        }
        if (!customizes_unit_ask(merchant_policy_for(snapshot.templateName))) return reply_false(lua);
        const uint64_t row = look_up_merchant_row(merchant);
        // The row found by name must also be one of the cached merchant rows of the current table.
        if (!is_merchant_vendor_row(row)) {
            return reply_refusal(lua, RefusalValue::False, "The merchant preview identity changed.");
        }

        // The game's unit quote writes into this local buffer and returns a pointer, which must be
        // this buffer for the result to be used.
        alignas(8) uint8_t buffer[32] = {};
        const auto unitQuote = reinterpret_cast<UnitQuoteFunction>(bridgeState.unitQuoteCall);
        QuoteValue* returned =
            unitQuote(reinterpret_cast<QuoteValue*>(buffer), character, reinterpret_cast<void*>(row + kRowBuyTagsOffset),
                      reinterpret_cast<void*>(row + kRowBuyItemsOffset), reinterpret_cast<void*>(snapshot.item), true);
        customize_quote(returned, buffer, snapshot.item, row, character);

        QuoteValue quote{};
        int32_t displayed = 0;
        // Any failure here, including a foreign currency or an unusable status after customizing,
        // gives a plain false and leaves the preview unchanged.
        if (reinterpret_cast<uint8_t*>(returned) != buffer ||
            !read_guarded(reinterpret_cast<uintptr_t>(buffer), &quote, sizeof quote) ||
            quote.currency != bridgeState.currencyIdentity || !is_usable_ask_status(quote.status) || quote.amount < 0 ||
            !read_guarded(static_cast<uintptr_t>(preview + kPreviewPriceOffset), &displayed, sizeof displayed)) {
            return reply_false(lua);
        }
        const int32_t customized = quote.amount;

        PricePreviewEntry* entry = find_price_preview(preview, snapshot.item, snapshot.templateName);
        if (!entry) {
            // A preview that already shows the customized price is not registered, since there is
            // nothing to restore.
            if (displayed == customized) return reply_false(lua);
            if (bridgeState.pricePreviews.size() >= kPreviewRegistryLimit) {
                return reply_refusal(lua, RefusalValue::False, "Too many open price previews.");
            }
            // Saved and shown both start as the displayed price; shownPrice is updated after the
            // write below.
            bridgeState.pricePreviews.push_back({preview, snapshot.item, snapshot.templateName, displayed, displayed});
            entry = &bridgeState.pricePreviews.back();
        } else if (entry->shownPrice != displayed && entry->savedPrice != displayed) {
            return reply_refusal(lua, RefusalValue::False, "Another system changed this price preview.");
        }
        // The reply is true only when the price changed; a repeat call with the same price writes
        // nothing and replies false.
        const bool changed = displayed != customized;
        if (changed && !write_guarded(static_cast<uintptr_t>(preview + kPreviewPriceOffset), &customized,
                                      sizeof customized)) {
            return reply_refusal(lua, RefusalValue::False, "The price preview is no longer writable.");
        }
        entry->shownPrice = customized;
        return changed ? reply_true(lua) : reply_false(lua);
    });
}

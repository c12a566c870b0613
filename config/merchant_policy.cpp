/*
 * Turns a merchant customization text into a per-item table and a default factor pair, then
 * installs them into bridgeState. Rows are read line by line. parse_row splits each row into five
 * fields, tests their characters, converts them and checks their ranges. It then either records
 * the single default row or resolves the item name to a key and adds it to the fresh table. The
 * first bad row ends parsing with its refusal text, and configure_merchant_policy touches shared
 * state only after the whole text has parsed with its default row.
 */
#include "config/merchant_policy.hpp"

#include <cmath>

#include "config/name_identity.hpp"
#include "config/text_rules.hpp"
#include "module/bridge_state.hpp"

namespace {

constexpr const char* kInvalidSize = "Invalid merchant customization size.";
constexpr const char* kInvalidRow = "Invalid merchant customization row.";
constexpr const char* kInvalidNumber = "Invalid merchant customization number.";
constexpr const char* kExceedsLimits = "Merchant customization exceeds its limits.";
constexpr const char* kInvalidDefault = "Invalid default merchant customization.";
constexpr const char* kInvalidItem = "Invalid merchant item identity.";
constexpr const char* kNotLoaded = "A merchant item is not loaded.";
constexpr const char* kDuplicateOrExcessive = "Duplicate or excessive merchant customization entries.";
constexpr const char* kDefaultMissing = "Default merchant customization is missing.";

// Factors must lie between 0.000001 and one billion, so "0" is refused as a factor; unit prices
// run from 0 to one billion.
constexpr double kMinFactor = 0.000001;
constexpr double kMaxFactor = 1000000000.0;
constexpr int64_t kMaxUnitPrice = 1000000000;

constexpr size_t kFieldCount = 5;

// Splits a row into its five fields. Each of the first four ends at the next ':' or the row's
// end; the fifth is the rest. False when a field would start at the row's end: an empty row,
// fewer than five fields, or a fifth field left empty by a trailing ':'.
bool split_fields(std::string_view row, std::string_view (&fields)[kFieldCount]) {
    size_t position = 0;
    // Takes the first four fields. A missing colon makes the current field run to the row's end,
    // and a later test then refuses the row. Example: "a:1:2" yields a, 1 and 2, then fails when
    // the fourth field would start at position 5, the row's size.
    for (size_t i = 0; i + 1 < kFieldCount; ++i) {
        if (position >= row.size()) return false;
        const size_t colon = row.find(':', position);
        const size_t end = colon == std::string_view::npos ? row.size() : colon;
        fields[i] = row.substr(position, end - position);
        position = colon == std::string_view::npos ? row.size() : colon + 1;
    }
    if (position >= row.size()) return false;
    fields[kFieldCount - 1] = row.substr(position);
    return true;
}

bool factor_in_range(double factor) { return std::isfinite(factor) && factor >= kMinFactor && factor <= kMaxFactor; }
bool price_in_range(int32_t price) { return price >= 0 && price <= kMaxUnitPrice; }

struct ParseState {
    ParsedMerchantPolicy& policy;
    bool defaultSeen = false;
};

const char* parse_row(std::string_view row, ParseState& state) {
    std::string_view fields[kFieldCount];
    if (!split_fields(row, fields)) return kInvalidRow;
    // The fifth field is the rest of the row, so an extra colon would hide there; "a:1:1:0:0:5" is
    // refused here.
    if (fields[4].find(':') != std::string_view::npos) return kInvalidRow;

    if (!is_decimal_text(fields[1]) || !is_decimal_text(fields[2])) return kInvalidNumber;
    // Ten digits keep each price below 10^10, which the signed 64-bit conversion holds; the
    // one-billion limit is tested below.
    if (!is_digit_text(fields[3], 1, 10) || !is_digit_text(fields[4], 1, 10)) return kInvalidNumber;

    // All four convert before any range test: a factor without digits ends the call even when
    // the other factor is already out of bounds.
    const Decimal buyFactor = convert_decimal(fields[1]);
    const Decimal sellFactor = convert_decimal(fields[2]);
    const WholeNumber buyPrice = convert_whole_number(fields[3]);
    const WholeNumber sellPrice = convert_whole_number(fields[4]);
    for (const Conversion status : {buyFactor.status, sellFactor.status, buyPrice.status, sellPrice.status}) {
        if (status != Conversion::Converted) return kMerchantPolicyNotConfigured;
    }
    // A factor with a second point stops converting early: "1.2.3" gives 1.2 with three characters
    // consumed, so the row is refused instead of being cut short.
    if (buyFactor.consumed != fields[1].size() || sellFactor.consumed != fields[2].size()) return kExceedsLimits;
    if (buyPrice.value > kMaxUnitPrice || sellPrice.value > kMaxUnitPrice) return kExceedsLimits;

    // Both prices are at most one billion here, so the casts to 32 bits keep their values.
    const MerchantPolicyEntry entry{buyFactor.value, sellFactor.value, static_cast<int32_t>(buyPrice.value),
                                    static_cast<int32_t>(sellPrice.value)};
    if (!factor_in_range(entry.buyFactor) || !factor_in_range(entry.sellFactor) ||
        !price_in_range(entry.buyUnitPrice) || !price_in_range(entry.sellUnitPrice)) {
        return kExceedsLimits;
    }

    // The default row sets only the two factors. It must carry both prices as 0 and may appear
    // once.
    if (fields[0] == "*") {
        if (state.defaultSeen || entry.buyUnitPrice != 0 || entry.sellUnitPrice != 0) return kInvalidDefault;
        state.policy.defaultBuyFactor = entry.buyFactor;
        state.policy.defaultSellFactor = entry.sellFactor;
        state.defaultSeen = true;
        return nullptr;
    }

    if (!is_identifier_text(fields[0])) return kInvalidItem;
    // Only names the game has already loaded resolve; one unknown name refuses the whole text.
    const std::optional<NameKey> key = resolve_item_name(fields[0]);
    if (!key) return kNotLoaded;
    if (!insert_within_limit(state.policy.rows, *key, entry, kMerchantPolicyLimit)) return kDuplicateOrExcessive;
    return nullptr;
}

// The policy changes some unit ask, so the unit-quote customization has work to do.
bool changes_unit_asks(const ParsedMerchantPolicy& policy) {
    // Only the buy side counts. The default row's buy price is always 0, and a row that changes
    // only sell values leaves unit asks alone.
    if (policy.defaultBuyFactor != 1.0) return true;
    for (const auto& [key, entry] : policy.rows) {
        if (entry.buyFactor != 1.0 || entry.buyUnitPrice != 0) return true;
    }
    return false;
}

}  // namespace

const char* parse_merchant_policy(std::string_view text, ParsedMerchantPolicy& fresh) {
    ParseState state{fresh};
    LineReader rows(text);
    std::string_view row;
    while (rows.next(row)) {
        if (const char* refusal = parse_row(row, state)) return refusal;
    }
    // Every row may be good and the text still refused when no "*" row appeared.
    return state.defaultSeen ? nullptr : kDefaultMissing;
}

const char* configure_merchant_policy(std::string_view text) {
    if (text.empty() || text.size() > kMaxConfigurationTextBytes) return kInvalidSize;

    ParsedMerchantPolicy fresh;
    if (const char* refusal = parse_merchant_policy(text, fresh)) return refusal;

    // Computed before the swap, because afterwards fresh.rows holds the previous table, which is
    // freed when fresh leaves scope.
    const bool buyPolicyActive = changes_unit_asks(fresh);
    fresh.rows.swap(bridgeState.merchantPolicy);
    defaultPolicy = MerchantPolicyEntry{fresh.defaultBuyFactor, fresh.defaultSellFactor, 0, 0};
    bridgeState.policyActive = 1;
    bridgeState.buyPolicyActive = buyPolicyActive ? 1 : 0;
    return nullptr;
}

/*
 * Turns a "NAME:PRICE" text into a table of reference prices keyed by game name. It installs that
 * table in bridgeState together with the key of the currency name. Each row is split at its single
 * colon, tested, converted and resolved to a loaded name before insertion, and the first bad row
 * ends parsing. The currency key is looked up only after every row has parsed, and shared state
 * changes only when both steps succeed.
 */
#include "config/price_catalog.hpp"

#include "config/name_identity.hpp"
#include "config/text_rules.hpp"
#include "host/unreal.hpp"
#include "module/bridge_state.hpp"

namespace {

constexpr const char* kInvalidCatalog = "The merchant price catalog is invalid.";
constexpr const char* kInvalidIdentity = "A merchant price identity is invalid.";
constexpr const char* kInvalidPrice = "A merchant reference price is invalid.";
constexpr const char* kPriceOutsideLimit = "A merchant reference price is outside its limit.";
constexpr const char* kNotLoaded = "A merchant item is not loaded.";
constexpr const char* kDuplicateOrExcessive = "The price catalog contains duplicate or excessive entries.";
constexpr const char* kNoCurrency = "The merchant currency identity is unavailable.";

constexpr int64_t kMaxReferencePrice = 2147483647;

const char* parse_row(std::string_view row, PriceCatalog& fresh) {
    // An empty line is refused, so a text ending in "\n\n" fails on its last, empty row.
    if (row.empty()) return kInvalidIdentity;
    const size_t colon = row.find(':');
    // A colon past position 128 means a name longer than an identifier.
    if (colon == std::string_view::npos || colon == 0 || colon > kMaxIdentifierLength) return kInvalidIdentity;
    if (row.find(':', colon + 1) != std::string_view::npos) return kInvalidIdentity;

    const std::string_view name = row.substr(0, colon);
    const std::string_view priceText = row.substr(colon + 1);
    if (!has_only_identifier_units(name) || !is_digit_text(priceText, 1, 10)) return kInvalidPrice;

    const WholeNumber price = convert_whole_number(priceText);
    if (price.status != Conversion::Converted) return kPriceCatalogNotConfigured;
    // Ten digits can still exceed 32 bits: "9999999999" converts and is refused here, as is "0".
    if (price.value < 1 || price.value > kMaxReferencePrice) return kPriceOutsideLimit;

    const std::optional<NameKey> key = resolve_item_name(name);
    if (!key) return kNotLoaded;
    if (!insert_within_limit(fresh, *key, static_cast<int32_t>(price.value), kPriceCatalogLimit)) {
        return kDuplicateOrExcessive;
    }
    return nullptr;
}

// The key of "Solaris" exactly as the game spells it, if the game has loaded it.
std::optional<NameKey> find_currency_identity() {
    const RC::Unreal::FName currency(L"Solaris", RC::Unreal::FNAME_Find);
    char spelled[kIdentifierBufferSize];
    if (!name_to_identifier(comparison_index_of(currency), number_of(currency), spelled, sizeof spelled)) {
        return std::nullopt;
    }
    // Unlike item names, the currency must match this spelling exactly, letter case included.
    if (std::string_view(spelled) != "Solaris") return std::nullopt;
    return name_key_of(currency);
}

}  // namespace

const char* parse_price_catalog(std::string_view text, PriceCatalog& fresh) {
    LineReader rows(text);
    std::string_view row;
    while (rows.next(row)) {
        if (const char* refusal = parse_row(row, fresh)) return refusal;
    }
    return nullptr;
}

const char* configure_price_catalog(std::string_view text) {
    // An empty text is not refused here. It clears both fields, whereas the merchant policy
    // refuses an empty text.
    if (text.empty()) {
        bridgeState.priceCatalog.clear();
        bridgeState.currencyIdentity = 0;
        return nullptr;
    }
    if (text.size() > kMaxConfigurationTextBytes) return kInvalidCatalog;

    PriceCatalog fresh;
    if (const char* refusal = parse_price_catalog(text, fresh)) return refusal;
    const std::optional<NameKey> currency = find_currency_identity();
    if (!currency) return kNoCurrency;

    bridgeState.currencyIdentity = *currency;
    fresh.swap(bridgeState.priceCatalog);
    return nullptr;
}

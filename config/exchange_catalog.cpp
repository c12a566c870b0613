/*
 * Parses the Exchange catalog text of name:mask rows into a fresh catalog and installs it. Each
 * row needs exactly one colon, a non-empty identifier name, and a one- or two-digit grade mask
 * from 1 to 63. The name must resolve to a loaded item, and the row must pass the per-catalog
 * duplicate and size limit. configure_exchange_catalog returns the first refusal text, or null on
 * success. While a purchase is in progress it accepts only a catalog identical to the current one.
 */
#include "config/exchange_catalog.hpp"

#include "config/name_identity.hpp"
#include "config/text_rules.hpp"
#include "hooks/purchase_scope.hpp"
#include "module/bridge_state.hpp"

namespace {

constexpr const char* kTooLarge = "The native Exchange catalog is too large.";
constexpr const char* kMalformedRow = "An Exchange catalog row is malformed.";
constexpr const char* kInvalidNameOrMask = "An Exchange catalog name or grade mask is invalid.";
constexpr const char* kMaskOutOfRange = "An Exchange catalog grade mask is out of range.";
constexpr const char* kNotLoaded = "An Exchange catalog template is not loaded.";
constexpr const char* kDuplicateOrExcessive = "The native Exchange catalog contains duplicate or excessive entries.";
constexpr const char* kBusy = "The Exchange catalog cannot change during a purchase.";

const char* parse_row(std::string_view row, ExchangeCatalog& fresh) {
    if (row.empty()) return kMalformedRow;
    const size_t colon = row.find(':');
    // A colon past kMaxIdentifierLength means the name is too long.
    if (colon == std::string_view::npos || colon == 0 || colon > kMaxIdentifierLength) return kMalformedRow;
    if (row.find(':', colon + 1) != std::string_view::npos) return kMalformedRow;

    const std::string_view name = row.substr(0, colon);
    const std::string_view maskText = row.substr(colon + 1);
    if (!has_only_identifier_units(name)) return kInvalidNameOrMask;
    if (!is_digit_text(maskText, 1, 2)) return kInvalidNameOrMask;

    const ShortWholeNumber mask = convert_short_whole_number(maskText);
    // Conversion failure returns the general not-configured text rather than a row error.
    if (mask.status != Conversion::Converted) return kExchangeCatalogNotConfigured;
    if (mask.value < 1 || mask.value > 63) return kMaskOutOfRange;

    const std::optional<NameKey> key = resolve_item_name(name);
    if (!key) return kNotLoaded;
    // Fails on a key already present or when the catalog is full.
    if (!insert_within_limit(fresh, *key, static_cast<uint8_t>(mask.value), kExchangeCatalogLimit)) {
        return kDuplicateOrExcessive;
    }
    return nullptr;
}

// Same entries with the same masks, in any order.
bool same_catalog(const ExchangeCatalog& a, const ExchangeCatalog& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, mask] : a) {
        const auto it = b.find(key);
        if (it == b.end() || it->second != mask) return false;
    }
    return true;
}

}  // namespace

// Stops at the first bad row; rows parsed before it remain in fresh.
const char* parse_exchange_catalog(std::string_view text, ExchangeCatalog& fresh) {
    LineReader rows(text);
    std::string_view row;
    while (rows.next(row)) {
        if (const char* refusal = parse_row(row, fresh)) return refusal;
    }
    return nullptr;
}

const char* configure_exchange_catalog(std::string_view text) {
    if (text.size() > kMaxConfigurationTextBytes) return kTooLarge;

    ExchangeCatalog fresh;
    if (const char* refusal = parse_exchange_catalog(text, fresh)) return refusal;

    // A purchase in flight relies on the catalog it began with.
    if (purchase_scope_busy()) return same_catalog(fresh, bridgeState.exchangeCatalog) ? nullptr : kBusy;
    // The old catalog ends up in fresh and is destroyed on return.
    fresh.swap(bridgeState.exchangeCatalog);
    return nullptr;
}

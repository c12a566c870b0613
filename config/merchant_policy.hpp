#pragma once
// The merchant customization policy: per-item factors and fixed unit prices for the unit ask and
// the buy-back, and one default row for every item without its own.
#include <cstddef>
#include <string_view>

#include "config/keyed_table.hpp"
#include "config/merchant_policy_entry.hpp"

using MerchantPolicy = KeyedTable<MerchantPolicyEntry>;
constexpr size_t kMerchantPolicyLimit = 8192;

constexpr const char* kMerchantPolicyNotConfigured = "Merchant customization could not be configured.";

// What a policy text describes.
struct ParsedMerchantPolicy {
    MerchantPolicy rows;
    double defaultBuyFactor = 1.0;
    double defaultSellFactor = 1.0;
};

// Parses rows "ITEM:BUYFACTOR:SELLFACTOR:BUYPRICE:SELLPRICE" (ITEM "*" for the one required
// default row) into fresh. nullptr when the whole text is good, else the refusal text.
const char* parse_merchant_policy(std::string_view text, ParsedMerchantPolicy& fresh);

// The text is parsed where it lies, so the caller owns it for the call (the Lua functions pass
// their own copy of Lua's text).
// Installs the policy text describes (merchantPolicy, defaultPolicy, policyActive,
// buyPolicyActive), or changes nothing. nullptr on success, else the refusal text. May throw on
// allocation failure, with everything untouched.
const char* configure_merchant_policy(std::string_view text);

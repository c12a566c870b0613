#pragma once
#include "config/merchant_policy_entry.hpp"
#include "config/name_key.hpp"

// The item's own policy row, or the default row when it has none.
const MerchantPolicyEntry& merchant_policy_for(NameKey templateName);

// The row changes what a merchant asks for one unit.
constexpr bool customizes_unit_ask(const MerchantPolicyEntry& entry) {
    return entry.buyFactor != 1.0 || entry.buyUnitPrice != 0;
}

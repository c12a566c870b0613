/*
 * Looks the template up in bridgeState.merchantPolicy and answers defaultPolicy when the item has
 * no row.
 */
#include "config/merchant_policy_lookup.hpp"

#include "module/bridge_state.hpp"

const MerchantPolicyEntry& merchant_policy_for(NameKey templateName) {
    const auto it = bridgeState.merchantPolicy.find(templateName);
    return it == bridgeState.merchantPolicy.end() ? defaultPolicy : it->second;
}

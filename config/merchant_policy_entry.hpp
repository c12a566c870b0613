#pragma once
#include <cstdint>

// How the module changes one item's unit ask (buy) and buy-back (sell).
struct MerchantPolicyEntry {
    double buyFactor;
    double sellFactor;
    int32_t buyUnitPrice;   // 0 keeps the game's unit ask
    int32_t sellUnitPrice;  // 0 keeps the game's amount and the fair buy-back floor
};
static_assert(sizeof(MerchantPolicyEntry) == 24);

#pragma once
#include <cstdint>

#include "config/name_key.hpp"

// One graded purchase bound to a character, a template and a grade. Thread-local: a purchase
// runs start to end on the thread that began it.
struct PurchaseScope {
    int64_t token;
    NameKey templateName;
    uint64_t beginTick;
    uint64_t character;
    int32_t grade;
    uint8_t active;
    uint8_t granted;
    uint8_t inCall;
    // While a managed purchase call runs: the units it pays for, and how many of them the game has
    // granted at the scope's grade so far.
    int32_t paidQuantity;
    int32_t gradedQuantity;
};

PurchaseScope& current_purchase_scope();
// 1 while a managed purchase call runs on this thread, else 0.
int32_t& purchase_nesting();

void reset_purchase_scope();

// A scope armed this long ago or earlier is stale.
constexpr uint64_t kPurchaseScopeLifetimeMs = 2000;
constexpr int32_t kLargestPurchaseQuantity = 1000000;
constexpr uint8_t kPurchaseGrantKind = 22;

// Armed no longer ago than the lifetime allows. A scope begun "later" than now is not fresh
// either: the clock never goes back, so such a scope is damaged.
bool purchase_scope_is_fresh(const PurchaseScope& scope, uint64_t now);

// The next purchase token: never 0 or negative, wrapping to 1 after the largest value.
int64_t next_purchase_token();
// A graded purchase is running on the calling thread, or armed there and still fresh. A stale
// scope (a purchase Lua never made or never closed) holds nothing up.
bool purchase_scope_busy();

#pragma once
// What the simulated game has done, for tests and the session to look at.
#include <cstdint>

#include "config/name_key.hpp"

namespace sim {

struct GrantRecord {
    NameKey templateName;
    int32_t quantity;
    int32_t grade;  // the description's grade as the grant saw it
    uint8_t kind;
    const void* recipient;
};

struct PurchaseRecord {
    NameKey templateName;
    int32_t quantity;
    int32_t grantedQuantity;
    int64_t paid;                        // after refunding what was not granted
    int32_t descriptionGradeAfterGrant;  // the description's grade once the last grant returned
};

struct SaleRecord {
    NameKey templateName;
    int32_t quantity;
    int32_t amount;
};

struct Ledger {
    uint64_t purchaseCalls;  // times the game's purchase entry ran
    uint64_t purchases;      // purchases that reached the grant, paid or refunded
    PurchaseRecord lastPurchase;
    uint64_t grants;  // items the grant built
    GrantRecord lastGrant;
    uint64_t sales;
    SaleRecord lastSale;
};

void note_purchase_call();
void record_purchase(const PurchaseRecord& purchase);
void record_grant(const GrantRecord& grant);
void record_sale(const SaleRecord& sale);
Ledger ledger();
void reset_ledger();

}  // namespace sim

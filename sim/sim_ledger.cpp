/*
 * One file-local Ledger: each record call bumps a counter and replaces the matching last record.
 * ledger() returns a copy for before-and-after comparison, and reset_ledger zeroes the whole
 * ledger.
 */
#include "sim/sim_ledger.hpp"

namespace sim {
namespace {
Ledger book{};
}  // namespace

void note_purchase_call() { ++book.purchaseCalls; }

void record_purchase(const PurchaseRecord& purchase) {
    ++book.purchases;
    book.lastPurchase = purchase;
}

void record_grant(const GrantRecord& grant) {
    ++book.grants;
    book.lastGrant = grant;
}

void record_sale(const SaleRecord& sale) {
    ++book.sales;
    book.lastSale = sale;
}

Ledger ledger() { return book; }

void reset_ledger() { book = Ledger{}; }

}  // namespace sim

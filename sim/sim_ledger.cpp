#include "sim/sim_ledger.hpp"

namespace {
SimLedger ledger{};
}  // namespace

void record_grant(NameKey templateName, int32_t quantity, int32_t grade, uint8_t kind) {
    ++ledger.grants;
    ledger.lastGrant = SimGrantRecord{templateName, quantity, grade, kind};
}

SimLedger sim_ledger() { return ledger; }

void reset_sim_ledger() { ledger = SimLedger{}; }

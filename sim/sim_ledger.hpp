#pragma once
// What the simulated game has done, for tests to look at.
#include <cstdint>

#include "config/name_key.hpp"

struct SimGrantRecord {
    NameKey templateName;
    int32_t quantity;
    int32_t grade;
    uint8_t kind;
};

struct SimLedger {
    uint64_t grants;
    SimGrantRecord lastGrant;
};

void record_grant(NameKey templateName, int32_t quantity, int32_t grade, uint8_t kind);
SimLedger sim_ledger();
void reset_sim_ledger();

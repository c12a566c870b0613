#pragma once
#include <cstdint>

// Milliseconds that never go back, against which purchase scopes age.
uint64_t purchase_clock_now();

// Tests pin the clock to exact values; null restores the system's tick count.
using PurchaseClock = uint64_t (*)();
void set_purchase_clock(PurchaseClock clock);

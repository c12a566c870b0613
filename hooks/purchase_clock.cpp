/*
 * Returns milliseconds from the test clock when one is set, otherwise from the system's tick
 * count.
 */
#include "hooks/purchase_clock.hpp"

#include <windows.h>

namespace {
PurchaseClock g_clock = nullptr;
}

uint64_t purchase_clock_now() { return g_clock ? g_clock() : GetTickCount64(); }

void set_purchase_clock(PurchaseClock clock) { g_clock = clock; }

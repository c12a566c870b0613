/*
 * Defines the counting detour and its call counter.
 */
#include "tests/hook_engine/minhook_session.hpp"

int counting_detour_calls = 0;

std::int64_t counting_detour(std::int64_t a) {
    ++counting_detour_calls;
    return a + detour_offset;
}

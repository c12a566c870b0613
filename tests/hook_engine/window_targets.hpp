// Functions whose later code branches near the bytes a hook overwrites (window_targets.cpp). Each
// has a function-table entry unless its name says otherwise; only the ones with a result are run.
#pragma once

#include <cstdint>

extern "C" {
// Five one-byte nops, then one branch of the named kind to the named byte of the function, then ret.
void tvq_mh_window_jcc8_to_3();
void tvq_mh_window_jmp8_to_1();
void tvq_mh_window_jmp32_to_4();
void tvq_mh_window_call32_to_2();
void tvq_mh_window_jcc32_to_1();
void tvq_mh_window_loop_to_2();
void tvq_mh_window_jrcxz_to_4();
void tvq_mh_window_xbegin_to_3();
void tvq_mh_window_jmp32_to_0();
void tvq_mh_window_jmp32_to_5();
void tvq_mh_window_jmp8_to_2_no_table_entry();

// a < 9 ? 10 : a + 1, counting up in a loop whose back branch lands on byte 3 (into the window) or
// byte 5 (past it).
std::int64_t tvq_mh_count_loop_into_window(std::int64_t a);
std::int64_t tvq_mh_count_loop_past_window(std::int64_t a);

// A primary function and a fragment split off from it whose unwind data chains to the primary; the
// primary jumps into the fragment's byte 2.
void tvq_mh_chained_primary();
void tvq_mh_chained_fragment();
}

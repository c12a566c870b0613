// Functions with hand-encoded first bytes for the hook library's tests (hook_targets.cpp). Each
// takes and returns a 64-bit integer; the comments give what the original code computes.
#pragma once

#include <cstdint>

extern "C" {
std::int64_t tvq_mh_plain_prologue(std::int64_t a);  // 2a + 5 (push, mov, sub rsp)
std::int64_t tvq_mh_rip_lea(std::int64_t a);         // tvq_mh_table[a & 3] (lea [rip] first)
std::int64_t tvq_mh_rip_mov(std::int64_t a);         // tvq_mh_quad + a (mov [rip] first)
std::int64_t tvq_mh_rip_cmp(std::int64_t a);         // tvq_mh_flag == 7 ? a : 0 (cmp [rip], imm8)
std::int64_t tvq_mh_call_first(std::int64_t a);      // 3a + 1 (call rel32 in the first 5 bytes)
std::int64_t tvq_mh_jcc_short(std::int64_t a);       // a < 0 ? -1 : 2a (js rel8 in the first 5 bytes)
std::int64_t tvq_mh_jcc_near(std::int64_t a);        // a == 0 ? 99 : a + 5 (je rel32)
std::int64_t tvq_mh_short_jump(std::int64_t a);      // 4a (jmp rel8 to a shared tail)
std::int64_t tvq_mh_jump_stub(std::int64_t a);       // a + 100 (jmp rel8, then int3 padding)
std::int64_t tvq_mh_moved_target(std::int64_t a);    // a < 0 ? 0 : a + 1 (js, pause, lea)
std::int64_t tvq_mh_vex_start(std::int64_t a);       // 2a (vzeroupper first)
std::int64_t tvq_mh_vex_rip(std::int64_t a);         // tvq_mh_quad + a (VEX vmovq [rip] first)
std::int64_t tvq_mh_vex_three_byte(std::int64_t a);  // 8a (three-byte VEX first)
std::int64_t tvq_mh_evex_rip(std::int64_t a);        // tvq_mh_quad + a (EVEX vpbroadcastq [rip] first)
std::int64_t tvq_mh_evex_plain(std::int64_t a);      // 2a (EVEX first)
std::int64_t tvq_mh_jrcxz_start(std::int64_t a);     // a == 0 ? 77 : 3a (jrcxz rel8 first)
std::int64_t tvq_mh_loop_start(std::int64_t a);      // a == 1 ? 0 : a (loop rel8 first; a - 1 + 1)
std::int64_t tvq_mh_loop_ecx_start(std::int64_t a);  // low 32 bits of a == 1 ? 0 : (int32)(a + 1)

// Refused by the library; never called.
void tvq_mh_tiny_return();      // xor eax, eax; ret
void tvq_mh_back_jump();        // dec ecx; jnz back to the first byte
void tvq_mh_xop_start();        // AMD XOP, which the decoder does not read
void tvq_mh_jump_then_code();   // jmp rel8 followed by live code inside the 5 bytes
void tvq_mh_xbegin_start();     // xbegin rel32 (processors without TSX fault on it: never run)

// Spins until tvq_mh_park_release is non-zero, then returns a. It touches no register but RIP
// and the flags, so a test can stop a thread inside it and send it into another function with
// the same argument and return address.
std::int64_t tvq_mh_park(std::int64_t a);
void tvq_mh_park_end();  // first byte after tvq_mh_park

extern std::int64_t tvq_mh_table[4];
extern std::int64_t tvq_mh_quad;
extern std::int32_t tvq_mh_flag;
extern volatile std::uint8_t tvq_mh_park_release;
}

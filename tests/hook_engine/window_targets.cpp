// Hook targets with function-table entries (.seh_proc), so the hook engine can find the whole
// function and the branches in it. The chained fragment's table entries are written by hand: the
// assembler has no directive for chained unwind data.
#include "tests/hook_engine/window_targets.hpp"

// Declares an external COFF function symbol, aligns it to 16 bytes and opens a .seh_proc with an
// empty prologue. The assembler then writes a function-table entry covering everything up to
// TVQ_END_TABLED_FUNCTION.
#define TVQ_TABLED_FUNCTION(name)                                                                   \
    ".globl " #name "\n .def " #name "; .scl 2; .type 32; .endef\n .p2align 4\n .seh_proc " #name \
    "\n" #name ":\n .seh_endprologue\n"
// Closes the .seh_proc, so the table entry ends right after the last emitted byte and every byte
// written between the two macros lies inside the function's extent.
#define TVQ_END_TABLED_FUNCTION " .seh_endproc\n"
// These five bytes are exactly the window a hook overwrites, so each branch target below is the
// function's start plus the byte its name gives.
#define TVQ_FIVE_NOPS " .byte 0x90, 0x90, 0x90, 0x90, 0x90\n"

asm(R"(
    .text
)"
TVQ_TABLED_FUNCTION(tvq_mh_window_jcc8_to_3) TVQ_FIVE_NOPS R"(
    .byte 0x74, tvq_mh_window_jcc8_to_3 + 3 - (. + 1)
    .byte 0xC3
)" TVQ_END_TABLED_FUNCTION
TVQ_TABLED_FUNCTION(tvq_mh_window_jmp8_to_1) TVQ_FIVE_NOPS R"(
    .byte 0xC3
    .byte 0xEB, tvq_mh_window_jmp8_to_1 + 1 - (. + 1)
    .byte 0xC3
)" TVQ_END_TABLED_FUNCTION
TVQ_TABLED_FUNCTION(tvq_mh_window_jmp32_to_4) TVQ_FIVE_NOPS R"(
    .byte 0xC3
    .byte 0xE9
    .long tvq_mh_window_jmp32_to_4 + 4 - (. + 4)
    .byte 0xC3
)" TVQ_END_TABLED_FUNCTION
TVQ_TABLED_FUNCTION(tvq_mh_window_call32_to_2) TVQ_FIVE_NOPS R"(
    .byte 0xE8
    .long tvq_mh_window_call32_to_2 + 2 - (. + 4)
    .byte 0xC3
)" TVQ_END_TABLED_FUNCTION
TVQ_TABLED_FUNCTION(tvq_mh_window_jcc32_to_1) TVQ_FIVE_NOPS R"(
    .byte 0x0F, 0x85
    .long tvq_mh_window_jcc32_to_1 + 1 - (. + 4)
    .byte 0xC3
)" TVQ_END_TABLED_FUNCTION
TVQ_TABLED_FUNCTION(tvq_mh_window_loop_to_2) TVQ_FIVE_NOPS R"(
    .byte 0xE2, tvq_mh_window_loop_to_2 + 2 - (. + 1)
    .byte 0xC3
)" TVQ_END_TABLED_FUNCTION
TVQ_TABLED_FUNCTION(tvq_mh_window_jrcxz_to_4) TVQ_FIVE_NOPS R"(
    .byte 0xE3, tvq_mh_window_jrcxz_to_4 + 4 - (. + 1)
    .byte 0xC3
)" TVQ_END_TABLED_FUNCTION
TVQ_TABLED_FUNCTION(tvq_mh_window_xbegin_to_3) TVQ_FIVE_NOPS R"(
    .byte 0xC7, 0xF8
    .long tvq_mh_window_xbegin_to_3 + 3 - (. + 4)
    .byte 0xC3
)" TVQ_END_TABLED_FUNCTION
TVQ_TABLED_FUNCTION(tvq_mh_window_jmp32_to_0) TVQ_FIVE_NOPS R"(
    .byte 0xC3
    .byte 0xE9
    .long tvq_mh_window_jmp32_to_0 - (. + 4)
    .byte 0xC3
)" TVQ_END_TABLED_FUNCTION
TVQ_TABLED_FUNCTION(tvq_mh_window_jmp32_to_5) TVQ_FIVE_NOPS R"(
    .byte 0xC3
    .byte 0xE9
    .long tvq_mh_window_jmp32_to_5 + 5 - (. + 4)
    .byte 0xC3
)" TVQ_END_TABLED_FUNCTION
R"(
    .globl tvq_mh_window_jmp8_to_2_no_table_entry
    .def tvq_mh_window_jmp8_to_2_no_table_entry; .scl 2; .type 32; .endef
    .p2align 4
tvq_mh_window_jmp8_to_2_no_table_entry:
)" TVQ_FIVE_NOPS R"(
    .byte 0xC3
    .byte 0xEB, tvq_mh_window_jmp8_to_2_no_table_entry + 2 - (. + 1)
    .byte 0xC3
)"
TVQ_TABLED_FUNCTION(tvq_mh_count_loop_into_window) R"(
    .byte 0x48, 0x89, 0xC8              # mov rax, rcx
1:  .byte 0x48, 0xFF, 0xC0              # inc rax          (byte 3)
    .byte 0x48, 0x83, 0xF8, 0x0A        # cmp rax, 10
    .byte 0x7C, 1b - (. + 1)            # jl 1b
    .byte 0xC3
)" TVQ_END_TABLED_FUNCTION
TVQ_TABLED_FUNCTION(tvq_mh_count_loop_past_window) R"(
    .byte 0x48, 0x89, 0xC8              # mov rax, rcx
    .byte 0x66, 0x90                    # xchg ax, ax
1:  .byte 0x48, 0xFF, 0xC0              # inc rax          (byte 5)
    .byte 0x48, 0x83, 0xF8, 0x0A        # cmp rax, 10
    .byte 0x7C, 1b - (. + 1)            # jl 1b
    .byte 0xC3
)" TVQ_END_TABLED_FUNCTION
R"(
    .globl tvq_mh_chained_primary
    .def tvq_mh_chained_primary; .scl 2; .type 32; .endef
    .p2align 4
tvq_mh_chained_primary:
)" TVQ_FIVE_NOPS R"(
    .byte 0xE9
    .long tvq_mh_chained_fragment + 2 - (. + 4)
tvq_mh_chained_primary_end:
    .globl tvq_mh_chained_fragment
    .def tvq_mh_chained_fragment; .scl 2; .type 32; .endef
    .p2align 4
tvq_mh_chained_fragment:
)" TVQ_FIVE_NOPS R"(
    .byte 0xC3
tvq_mh_chained_fragment_end:

    .section .xdata, "dr"
    .p2align 2
tvq_mh_chained_primary_unwind:
    .byte 0x01, 0x00, 0x00, 0x00        # version 1, no flags, no prologue, no codes
tvq_mh_chained_fragment_unwind:
    .byte 0x21, 0x00, 0x00, 0x00        # version 1, UNW_FLAG_CHAININFO, no codes
    .rva tvq_mh_chained_primary, tvq_mh_chained_primary_end, tvq_mh_chained_primary_unwind

    .section .pdata, "dr"
    .p2align 2
    .rva tvq_mh_chained_primary, tvq_mh_chained_primary_end, tvq_mh_chained_primary_unwind
    .rva tvq_mh_chained_fragment, tvq_mh_chained_fragment_end, tvq_mh_chained_fragment_unwind
    .text
)");

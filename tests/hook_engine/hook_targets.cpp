// Hook targets written byte by byte, so the instructions the library must move are known exactly.
// Displacements are computed by the assembler from labels.
#include "tests/hook_engine/hook_targets.hpp"

// Starts one global function in the asm text. The # stringizes the name so it is spliced between
// the raw string literals. In COFF, .def with .scl 2 and .type 32 marks the symbol as an external
// function. .p2align 4 puts each function on a 16-byte boundary, so the assembler pads after the
// previous function's last byte.
#define TVQ_FUNCTION(name) \
    ".globl " #name "\n .def " #name "; .scl 2; .type 32; .endef\n .p2align 4\n" #name ":\n"

// Adjacent string literals form one asm statement: writable data first, then each function in
// .text. A displacement written as label - (. + 4) is taken at the displacement's own start, so it
// counts from the instruction's end. A cmp with an imm8 uses . + 5 because one more byte follows.
// For example, in tvq_mh_moved_target the js skips pause (2 bytes), lea (4) and ret (1), so its
// rel8 is 7 and it lands at offset 9. tvq_mh_park_end follows tvq_mh_park's ret, so is_inside_park
// covers the whole loop.
asm(R"(
    .data
    .p2align 4
    .globl tvq_mh_table
tvq_mh_table:
    .quad 11, 22, 33, 44
    .globl tvq_mh_quad
tvq_mh_quad:
    .quad 1000
    .long 0x01010101
    .globl tvq_mh_flag
tvq_mh_flag:
    .long 7
    .long 0x01010101
    .globl tvq_mh_park_release
tvq_mh_park_release:
    .byte 0

    .text
)"
TVQ_FUNCTION(tvq_mh_plain_prologue) R"(
    .byte 0x53                          # push rbx
    .byte 0x48, 0x89, 0xCB              # mov rbx, rcx
    .byte 0x48, 0x83, 0xEC, 0x20        # sub rsp, 0x20
    .byte 0x48, 0x8D, 0x44, 0x1B, 0x05  # lea rax, [rbx + rbx + 5]
    .byte 0x48, 0x83, 0xC4, 0x20        # add rsp, 0x20
    .byte 0x5B                          # pop rbx
    .byte 0xC3                          # ret
)"
TVQ_FUNCTION(tvq_mh_rip_lea) R"(
    .byte 0x48, 0x8D, 0x05              # lea rax, [rip + tvq_mh_table]
    .long tvq_mh_table - (. + 4)
    .byte 0x48, 0x83, 0xE1, 0x03        # and rcx, 3
    .byte 0x48, 0x8B, 0x04, 0xC8        # mov rax, [rax + rcx*8]
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_rip_mov) R"(
    .byte 0x48, 0x8B, 0x05              # mov rax, [rip + tvq_mh_quad]
    .long tvq_mh_quad - (. + 4)
    .byte 0x48, 0x01, 0xC8              # add rax, rcx
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_rip_cmp) R"(
    .byte 0x83, 0x3D                    # cmp dword [rip + tvq_mh_flag], 7
    .long tvq_mh_flag - (. + 5)         #   (the operand is relative to the end, after the imm8)
    .byte 0x07
    .byte 0x75, 0x04                    # jne 1f
    .byte 0x48, 0x89, 0xC8              # mov rax, rcx
    .byte 0xC3
1:  .byte 0x48, 0x31, 0xC0              # xor rax, rax
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_call_first) R"(
    .byte 0x48, 0x83, 0xEC, 0x28        # sub rsp, 0x28
    .byte 0xE8                          # call 1f
    .long 1f - (. + 4)
    .byte 0x48, 0x83, 0xC0, 0x01        # add rax, 1
    .byte 0x48, 0x83, 0xC4, 0x28        # add rsp, 0x28
    .byte 0xC3
    .p2align 4
1:  .byte 0x48, 0x8D, 0x04, 0x49        # lea rax, [rcx + rcx*2]
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_jcc_short) R"(
    .byte 0x48, 0x85, 0xC9              # test rcx, rcx
    .byte 0x78, 1f - (. + 1)            # js 1f
    .byte 0x48, 0x8D, 0x04, 0x09        # lea rax, [rcx + rcx]
    .byte 0xC3
1:  .byte 0x48, 0xC7, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF  # mov rax, -1
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_jcc_near) R"(
    .byte 0x48, 0x85, 0xC9              # test rcx, rcx
    .byte 0x0F, 0x84                    # je 1f (rel32)
    .long 1f - (. + 4)
    .byte 0x48, 0x8D, 0x41, 0x05        # lea rax, [rcx + 5]
    .byte 0xC3
1:  .byte 0xB8, 0x63, 0x00, 0x00, 0x00  # mov eax, 99
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_short_jump) R"(
    .byte 0x48, 0x89, 0xC8              # mov rax, rcx
    .byte 0xEB, 1f - (. + 1)            # jmp 1f
    .byte 0xCC, 0xCC, 0xCC, 0xCC
1:  .byte 0x48, 0xC1, 0xE0, 0x02        # shl rax, 2
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_jump_stub) R"(
    .byte 0xEB, 1f - (. + 1)            # jmp 1f
    .byte 0xCC, 0xCC, 0xCC              # padding inside the 5 patched bytes
1:  .byte 0x48, 0x8D, 0x41, 0x64        # lea rax, [rcx + 100]
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_moved_target) R"(
    .byte 0x78, 1f - (. + 1)            # js 1f
    .byte 0xF3, 0x90                    # pause
    .byte 0x48, 0x8D, 0x41, 0x01        # lea rax, [rcx + 1]
    .byte 0xC3
1:  .byte 0x31, 0xC0                    # xor eax, eax
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_tiny_return) R"(
    .byte 0x31, 0xC0                    # xor eax, eax
    .byte 0xC3                          # ret
    .byte 0xCC, 0xCC
)"
TVQ_FUNCTION(tvq_mh_back_jump) R"(
1:  .byte 0xFF, 0xC9                    # dec ecx
    .byte 0x75, 1b - (. + 1)            # jnz 1b
    .byte 0x31, 0xC0                    # xor eax, eax
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_vex_start) R"(
    .byte 0xC5, 0xF8, 0x77              # vzeroupper
    .byte 0x48, 0x8D, 0x04, 0x09        # lea rax, [rcx + rcx]
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_vex_rip) R"(
    .intel_syntax noprefix
    vmovq xmm0, qword ptr [rip + tvq_mh_quad]
    vmovq xmm1, rcx
    vpaddq xmm0, xmm0, xmm1
    vmovq rax, xmm0
    ret
    .att_syntax
)"
TVQ_FUNCTION(tvq_mh_vex_three_byte) R"(
    .intel_syntax noprefix
    vmovq xmm1, rcx
    vpsllq xmm1, xmm1, 3
    vmovq rax, xmm1
    ret
    .att_syntax
)"
TVQ_FUNCTION(tvq_mh_evex_rip) R"(
    .intel_syntax noprefix
    vpbroadcastq zmm0, qword ptr [rip + tvq_mh_quad]
    vmovq rax, xmm0
    add rax, rcx
    vzeroupper
    ret
    .att_syntax
)"
TVQ_FUNCTION(tvq_mh_evex_plain) R"(
    .intel_syntax noprefix
    vpbroadcastq zmm1, rcx
    vpaddq zmm1, zmm1, zmm1
    vmovq rax, xmm1
    vzeroupper
    ret
    .att_syntax
)"
TVQ_FUNCTION(tvq_mh_jrcxz_start) R"(
    .byte 0xE3, 1f - (. + 1)            # jrcxz 1f
    .byte 0x48, 0x8D, 0x04, 0x49        # lea rax, [rcx + rcx*2]
    .byte 0xC3
1:  .byte 0xB8, 0x4D, 0x00, 0x00, 0x00  # mov eax, 77
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_loop_start) R"(
    .byte 0xE2, 1f - (. + 1)            # loop 1f (rcx - 1, taken while not zero)
    .byte 0x31, 0xC0                    # xor eax, eax
    .byte 0x90                          # nop
    .byte 0xC3
1:  .byte 0x48, 0x8D, 0x41, 0x01        # lea rax, [rcx + 1]
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_loop_ecx_start) R"(
    .byte 0x67, 0xE2, 1f - (. + 1)      # loop 1f on ecx (address-size prefix)
    .byte 0x31, 0xC0                    # xor eax, eax
    .byte 0xC3
1:  .byte 0x8D, 0x41, 0x02              # lea eax, [rcx + 2]
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_xop_start) R"(
    .byte 0x8F, 0xE9, 0x78, 0x01, 0xC1  # AMD XOP (blcfill)
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_jump_then_code) R"(
    .byte 0xEB, 1f - (. + 1)            # jmp 1f
    .byte 0x48, 0x31, 0xC0              # xor rax, rax
1:  .byte 0x48, 0x8D, 0x41, 0x07        # lea rax, [rcx + 7]
    .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_xbegin_start) R"(
    .byte 0xC7, 0xF8                    # xbegin 1f
    .long 1f - (. + 4)
    .byte 0xC3
1:  .byte 0xC3
)"
TVQ_FUNCTION(tvq_mh_park) R"(
1:  .byte 0xF3, 0x90                    # pause
    .byte 0x80, 0x3D                    # cmp byte [rip + tvq_mh_park_release], 0
    .long tvq_mh_park_release - (. + 5)
    .byte 0x00
    .byte 0x74, 1b - (. + 1)            # je 1b
    .byte 0x48, 0x89, 0xC8              # mov rax, rcx
    .byte 0xC3
    .globl tvq_mh_park_end
tvq_mh_park_end:
    .byte 0xCC
)");

// A switch in the form MSVC emits for x64: the image base in a register, a byte index table and a
// table of 4-byte image-relative case addresses inside the function, after its code; one case reads
// data through the image base too. MOVED_LABEL makes case 3 share case 1's code: only the table
// differs.
        .intel_syntax noprefix
        .text
        .globl  port_sample_asm_switch
        .p2align 4
        .def    port_sample_asm_switch; .scl 2; .type 32; .endef
port_sample_asm_switch:
.seh_proc port_sample_asm_switch
        sub     rsp, 8
.seh_stackalloc 8
.seh_endprologue
        cmp     ecx, 7
        ja      .Ldefault
        lea     rdx, [rip + __ImageBase]
        movsxd  rax, ecx
        movzx   eax, byte ptr [rdx + rax + .Lindex@IMGREL]
        mov     eax, dword ptr [rdx + rax*4 + .Ltable@IMGREL]
        add     rax, rdx
        jmp     rax
.Lcase0:
        mov     eax, 100
        add     rsp, 8
        ret
.Lcase1:
        mov     eax, 211
        add     rsp, 8
        ret
.Lcase2:
        mov     eax, dword ptr [rdx + port_sample_values@IMGREL + 8]
        add     rsp, 8
        ret
.Lcase3:
        mov     eax, 433
        add     rsp, 8
        ret
.Ldefault:
        xor     eax, eax
        add     rsp, 8
        ret
        .p2align 2
.Ltable:
        .long   .Lcase0@IMGREL
        .long   .Lcase1@IMGREL
        .long   .Lcase2@IMGREL
#ifdef MOVED_LABEL
        .long   .Lcase1@IMGREL
#else
        .long   .Lcase3@IMGREL
#endif
        .long   .Ldefault@IMGREL
.Lindex:
        .byte   0, 1, 2, 3, 4, 4, 2, 1
.seh_endproc

// A function with an instruction the decoder refuses (3DNow! pfadd): its range is undecodable.
        .globl  port_sample_3dnow
        .p2align 4
port_sample_3dnow:
        mov     eax, ecx
        add     eax, 3
        .byte   0x0f, 0x0f, 0xc1, 0x9e
        ret

        .data
        .p2align 2
port_sample_values:
        .long   322, 433, 544, 655

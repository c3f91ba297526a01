// trelvik_checked_call(kernel, coef, quant, sample, wrksp) on the Win64 ABI: the arguments come
// in rcx, rdx, r8, r9 and the stack; a kernel must keep rbx, rbp, rdi, rsi, r12-r15 and
// xmm6-xmm15. Calls the kernel with known values in all of them and returns the bits of
// runner::TCallViolation (CheckedCall.h) for each it did not restore, for the direction flag
// left set and, when trelvik_check_upper_halves is set, for the upper halves of the vector
// registers left in use. The unwind data (.seh_*) lets an exception raised in the kernel
// unwind through this frame.

        // A general register against its known value; \bit into eax when it differs.
        .macro  CHECKGPR reg, value, bit
        movabsq $\value, %r10
        cmpq    %r10, \reg
        je      1f
        orl     $\bit, %eax
1:
        .endm

        // A vector register against its known value, all 16 bytes of it.
        .macro  CHECKXMM reg, offset, bit
        pcmpeqb known_xmm+\offset(%rip), \reg
        pmovmskb \reg, %r10d
        cmpl    $0xFFFF, %r10d
        je      1f
        orl     $\bit, %eax
1:
        .endm

        .text
        .globl  trelvik_checked_call
        .def    trelvik_checked_call; .scl 2; .type 32; .endef
        .seh_proc trelvik_checked_call
trelvik_checked_call:
        pushq   %rbx
        .seh_pushreg %rbx
        pushq   %rbp
        .seh_pushreg %rbp
        pushq   %rdi
        .seh_pushreg %rdi
        pushq   %rsi
        .seh_pushreg %rsi
        pushq   %r12
        .seh_pushreg %r12
        pushq   %r13
        .seh_pushreg %r13
        pushq   %r14
        .seh_pushreg %r14
        pushq   %r15
        .seh_pushreg %r15
        // The kernel's 32-byte home area, xmm6-xmm15 at 32..191, and 8 to align the call.
        subq    $200, %rsp
        .seh_stackalloc 200
        movaps  %xmm6, 32(%rsp)
        .seh_savexmm %xmm6, 32
        movaps  %xmm7, 48(%rsp)
        .seh_savexmm %xmm7, 48
        movaps  %xmm8, 64(%rsp)
        .seh_savexmm %xmm8, 64
        movaps  %xmm9, 80(%rsp)
        .seh_savexmm %xmm9, 80
        movaps  %xmm10, 96(%rsp)
        .seh_savexmm %xmm10, 96
        movaps  %xmm11, 112(%rsp)
        .seh_savexmm %xmm11, 112
        movaps  %xmm12, 128(%rsp)
        .seh_savexmm %xmm12, 128
        movaps  %xmm13, 144(%rsp)
        .seh_savexmm %xmm13, 144
        movaps  %xmm14, 160(%rsp)
        .seh_savexmm %xmm14, 160
        movaps  %xmm15, 176(%rsp)
        .seh_savexmm %xmm15, 176
        .seh_endprologue
        movq    %rcx, %rax
        movq    %rdx, %rcx
        movq    %r8, %rdx
        movq    %r9, %r8
        movq    304(%rsp), %r9          // wrksp: past the frame, the return address and home
        movabsq $0x7472656c76696b01, %rbx
        movabsq $0x7472656c76696b02, %rbp
        movabsq $0x7472656c76696b03, %r12
        movabsq $0x7472656c76696b04, %r13
        movabsq $0x7472656c76696b05, %r14
        movabsq $0x7472656c76696b06, %r15
        movabsq $0x7472656c76696b07, %rdi
        movabsq $0x7472656c76696b08, %rsi
        movaps  known_xmm+0(%rip), %xmm6
        movaps  known_xmm+16(%rip), %xmm7
        movaps  known_xmm+32(%rip), %xmm8
        movaps  known_xmm+48(%rip), %xmm9
        movaps  known_xmm+64(%rip), %xmm10
        movaps  known_xmm+80(%rip), %xmm11
        movaps  known_xmm+96(%rip), %xmm12
        movaps  known_xmm+112(%rip), %xmm13
        movaps  known_xmm+128(%rip), %xmm14
        movaps  known_xmm+144(%rip), %xmm15
        cmpb    $0, trelvik_check_upper_halves(%rip)
        je      8f
        vzeroupper                      // what the caller left is not the kernel's doing
8:      callq   *%rax
        xorl    %r11d, %r11d
        cmpb    $0, trelvik_check_upper_halves(%rip)
        je      9f
        movl    $1, %ecx                // XINUSE: bit 2, the upper halves of the YMM registers
        xgetbv
        testl   $4, %eax
        jz      9f
        movl    $128, %r11d
        vzeroupper
9:      movl    %r11d, %eax
        CHECKGPR %rbx, 0x7472656c76696b01, 1
        CHECKGPR %rbp, 0x7472656c76696b02, 2
        CHECKGPR %r12, 0x7472656c76696b03, 4
        CHECKGPR %r13, 0x7472656c76696b04, 8
        CHECKGPR %r14, 0x7472656c76696b05, 16
        CHECKGPR %r15, 0x7472656c76696b06, 32
        CHECKGPR %rdi, 0x7472656c76696b07, 256
        CHECKGPR %rsi, 0x7472656c76696b08, 512
        CHECKXMM %xmm6, 0, 0x400
        CHECKXMM %xmm7, 16, 0x800
        CHECKXMM %xmm8, 32, 0x1000
        CHECKXMM %xmm9, 48, 0x2000
        CHECKXMM %xmm10, 64, 0x4000
        CHECKXMM %xmm11, 80, 0x8000
        CHECKXMM %xmm12, 96, 0x10000
        CHECKXMM %xmm13, 112, 0x20000
        CHECKXMM %xmm14, 128, 0x40000
        CHECKXMM %xmm15, 144, 0x80000
        pushfq
        popq    %r10
        btq     $10, %r10
        jnc     7f
        orl     $64, %eax
        cld
7:      movaps  32(%rsp), %xmm6
        movaps  48(%rsp), %xmm7
        movaps  64(%rsp), %xmm8
        movaps  80(%rsp), %xmm9
        movaps  96(%rsp), %xmm10
        movaps  112(%rsp), %xmm11
        movaps  128(%rsp), %xmm12
        movaps  144(%rsp), %xmm13
        movaps  160(%rsp), %xmm14
        movaps  176(%rsp), %xmm15
        addq    $200, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rsi
        popq    %rdi
        popq    %rbp
        popq    %rbx
        ret
        .seh_endproc

        .section .rdata,"dr"
        .p2align 4
known_xmm:                              // xmm6..xmm15: two different halves each
        .quad   0x7472656c76696b16, 0x6b69766c65727416
        .quad   0x7472656c76696b17, 0x6b69766c65727417
        .quad   0x7472656c76696b18, 0x6b69766c65727418
        .quad   0x7472656c76696b19, 0x6b69766c65727419
        .quad   0x7472656c76696b1a, 0x6b69766c6572741a
        .quad   0x7472656c76696b1b, 0x6b69766c6572741b
        .quad   0x7472656c76696b1c, 0x6b69766c6572741c
        .quad   0x7472656c76696b1d, 0x6b69766c6572741d
        .quad   0x7472656c76696b1e, 0x6b69766c6572741e
        .quad   0x7472656c76696b1f, 0x6b69766c6572741f

        .data
        .globl  trelvik_check_upper_halves
trelvik_check_upper_halves:
        .byte   0

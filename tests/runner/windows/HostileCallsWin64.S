// Kernels that break the Win64 calling convention in one way each, for the checked call's
// table test (CheckedCallTest.cpp). Each changes its register only in part, so a check that
// compares less than the whole register misses it.

        // A kernel's label, global and a function.
        .macro  KERNEL name
        .globl  \name
        .def    \name; .scl 2; .type 32; .endef
\name:
        .endm

        .text
// Changes every register a kernel may change: rax, rcx, rdx, r8-r11, xmm0-xmm5.
KERNEL trelvik_test_keeps_the_convention
        movq $-1, %rax
        movq %rax, %rcx
        movq %rax, %rdx
        movq %rax, %r8
        movq %rax, %r9
        movq %rax, %r10
        movq %rax, %r11
        pcmpeqb %xmm0, %xmm0
        pcmpeqb %xmm1, %xmm1
        pcmpeqb %xmm2, %xmm2
        pcmpeqb %xmm3, %xmm3
        pcmpeqb %xmm4, %xmm4
        pcmpeqb %xmm5, %xmm5
        ret
// The upper 32 bits cleared: movl zero-extends.
KERNEL trelvik_test_clobbers_rbx
        movl %ebx, %ebx
        ret
KERNEL trelvik_test_clobbers_rbp
        movl %ebp, %ebp
        ret
KERNEL trelvik_test_clobbers_rdi
        movl %edi, %edi
        ret
KERNEL trelvik_test_clobbers_rsi
        movl %esi, %esi
        ret
KERNEL trelvik_test_clobbers_r12
        movl %r12d, %r12d
        ret
KERNEL trelvik_test_clobbers_r13
        movl %r13d, %r13d
        ret
KERNEL trelvik_test_clobbers_r14
        movl %r14d, %r14d
        ret
KERNEL trelvik_test_clobbers_r15
        movl %r15d, %r15d
        ret
// The upper half replaced by the lower one.
KERNEL trelvik_test_clobbers_xmm6
        movlhps %xmm6, %xmm6
        ret
KERNEL trelvik_test_clobbers_xmm7
        movlhps %xmm7, %xmm7
        ret
KERNEL trelvik_test_clobbers_xmm8
        movlhps %xmm8, %xmm8
        ret
KERNEL trelvik_test_clobbers_xmm9
        movlhps %xmm9, %xmm9
        ret
KERNEL trelvik_test_clobbers_xmm10
        movlhps %xmm10, %xmm10
        ret
KERNEL trelvik_test_clobbers_xmm11
        movlhps %xmm11, %xmm11
        ret
KERNEL trelvik_test_clobbers_xmm12
        movlhps %xmm12, %xmm12
        ret
KERNEL trelvik_test_clobbers_xmm13
        movlhps %xmm13, %xmm13
        ret
KERNEL trelvik_test_clobbers_xmm14
        movlhps %xmm14, %xmm14
        ret
KERNEL trelvik_test_clobbers_xmm15
        movlhps %xmm15, %xmm15
        ret
KERNEL trelvik_test_leaves_direction_flag_set
        std
        ret
// A 256-bit register written and no vzeroupper (called only where the processor has AVX).
KERNEL trelvik_test_leaves_upper_halves_in_use
        vpcmpeqd %xmm0, %xmm0, %xmm0
        vinsertf128 $1, %xmm0, %ymm0, %ymm0
        ret

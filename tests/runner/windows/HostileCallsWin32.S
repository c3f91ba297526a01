// Kernels that break the 32-bit cdecl calling convention in one way each, for the checked
// call's table test (CheckedCallTest.cpp).

        // A kernel's label, global and a function.
        .macro  KERNEL name
        .globl  _\name
        .def    _\name; .scl 2; .type 32; .endef
_\name:
        .endm

        .text
// Changes every register a kernel may change: eax, ecx, edx, xmm0-xmm7.
KERNEL trelvik_test_keeps_the_convention
        movl $-1, %eax
        movl %eax, %ecx
        movl %eax, %edx
        pcmpeqb %xmm0, %xmm0
        pcmpeqb %xmm1, %xmm1
        pcmpeqb %xmm2, %xmm2
        pcmpeqb %xmm3, %xmm3
        pcmpeqb %xmm4, %xmm4
        pcmpeqb %xmm5, %xmm5
        pcmpeqb %xmm6, %xmm6
        pcmpeqb %xmm7, %xmm7
        ret
// One bit flipped.
KERNEL trelvik_test_clobbers_ebx
        xorl $1, %ebx
        ret
KERNEL trelvik_test_clobbers_esi
        xorl $1, %esi
        ret
KERNEL trelvik_test_clobbers_edi
        xorl $1, %edi
        ret
KERNEL trelvik_test_clobbers_ebp
        xorl $1, %ebp
        ret
KERNEL trelvik_test_leaves_direction_flag_set
        std
        ret
KERNEL trelvik_test_leaves_upper_halves_in_use
        vpcmpeqd %xmm0, %xmm0, %xmm0
        vinsertf128 $1, %xmm0, %ymm0, %ymm0
        ret
// A stdcall kernel: it pops its own four arguments.
KERNEL trelvik_test_pops_its_arguments
        ret     $16

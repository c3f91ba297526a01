// trelvik_checked_call(kernel, coef, quant, sample, wrksp) on 32-bit Windows, cdecl: the
// arguments on the stack, popped by the caller; a kernel must keep ebx, esi, edi, ebp and
// esp. Calls the kernel with known values in all of them and returns the bits of
// runner::TCallViolation (CheckedCall.h) for each it did not restore, for the direction flag
// left set and, when trelvik_check_upper_halves is set, for the upper halves of the vector
// registers left in use. A kernel that pops its own arguments (stdcall's ret 16) leaves esp
// moved: the stack pointer kept in saved_esp finds this frame again. The CFI directives let
// an exception raised in the kernel unwind through this frame.

        .macro  CHECKGPR reg, value, bit
        cmpl    $\value, \reg
        je      1f
        orl     $\bit, %eax
1:
        .endm

        .text
        .globl  _trelvik_checked_call
        .def    _trelvik_checked_call; .scl 2; .type 32; .endef
_trelvik_checked_call:
        .cfi_startproc
        pushl   %ebx
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebx, 0
        pushl   %esi
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %esi, 0
        pushl   %edi
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %edi, 0
        pushl   %ebp
        .cfi_adjust_cfa_offset 4
        .cfi_rel_offset %ebp, 0
        // The kernel's four arguments, and 12 more so that a 16-byte aligned caller's
        // alignment holds at the call.
        subl    $28, %esp
        .cfi_adjust_cfa_offset 28
        movl    52(%esp), %eax          // coef: past the frame (44) and the return address
        movl    %eax, 0(%esp)
        movl    56(%esp), %eax
        movl    %eax, 4(%esp)
        movl    60(%esp), %eax
        movl    %eax, 8(%esp)
        movl    64(%esp), %eax
        movl    %eax, 12(%esp)
        movl    48(%esp), %eax          // the kernel
        movl    %esp, saved_esp
        movl    $0x74726501, %ebx
        movl    $0x74726502, %esi
        movl    $0x74726503, %edi
        movl    $0x74726504, %ebp
        cmpb    $0, _trelvik_check_upper_halves
        je      8f
        vzeroupper                      // what the caller left is not the kernel's doing
8:      call    *%eax
        cmpb    $0, _trelvik_check_upper_halves
        je      7f
        movl    $1, %ecx                // XINUSE: bit 2, the upper halves of the YMM registers
        xgetbv
        testl   $4, %eax
        jz      7f
        vzeroupper
        movl    $128, %eax
        jmp     9f
7:      xorl    %eax, %eax
9:      CHECKGPR %ebx, 0x74726501, 0x100000
        CHECKGPR %esi, 0x74726502, 0x200000
        CHECKGPR %edi, 0x74726503, 0x400000
        CHECKGPR %ebp, 0x74726504, 0x800000
        cmpl    saved_esp, %esp
        je      6f
        orl     $0x1000000, %eax
        movl    saved_esp, %esp
6:      pushfl
        popl    %ecx
        btl     $10, %ecx
        jnc     5f
        orl     $64, %eax
        cld
5:      addl    $28, %esp
        .cfi_adjust_cfa_offset -28
        popl    %ebp
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebp
        popl    %edi
        .cfi_adjust_cfa_offset -4
        .cfi_restore %edi
        popl    %esi
        .cfi_adjust_cfa_offset -4
        .cfi_restore %esi
        popl    %ebx
        .cfi_adjust_cfa_offset -4
        .cfi_restore %ebx
        ret
        .cfi_endproc

        .bss
        .p2align 2
saved_esp:
        .space  4

        .data
        .globl  _trelvik_check_upper_halves
_trelvik_check_upper_halves:
        .byte   0

// trelvik_checked_call(kernel, coef, quant, sample, wrksp): calls the kernel with known values
// in every callee-saved register and returns a bit mask of the registers it did not restore
// (rbx 1, rbp 2, r12 4, r13 8, r14 16, r15 32), 64 when it left the direction flag set and,
// when trelvik_check_upper_halves is set (the processor reports which state is in use), 128
// when it returned with the upper halves of the vector registers in use (no vzeroupper).
// The CFI directives let an exception thrown by the kernel unwind through this frame.
        .text
        .globl  trelvik_checked_call
        .type   trelvik_checked_call, @function
trelvik_checked_call:
        .cfi_startproc
        pushq   %rbx
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbx, 0
        pushq   %rbp
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %rbp, 0
        pushq   %r12
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r12, 0
        pushq   %r13
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r13, 0
        pushq   %r14
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r14, 0
        pushq   %r15
        .cfi_adjust_cfa_offset 8
        .cfi_rel_offset %r15, 0
        subq    $8, %rsp                // the call needs a 16-byte aligned stack
        .cfi_adjust_cfa_offset 8
        movq    %rdi, %rax
        movq    %rsi, %rdi
        movq    %rdx, %rsi
        movq    %rcx, %rdx
        movq    %r8, %rcx
        movabsq $0x7472656c76696b01, %rbx
        movabsq $0x7472656c76696b02, %rbp
        movabsq $0x7472656c76696b03, %r12
        movabsq $0x7472656c76696b04, %r13
        movabsq $0x7472656c76696b05, %r14
        movabsq $0x7472656c76696b06, %r15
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
        movabsq $0x7472656c76696b01, %r10
        cmpq    %r10, %rbx
        je      1f
        orl     $1, %eax
1:      movabsq $0x7472656c76696b02, %r10
        cmpq    %r10, %rbp
        je      2f
        orl     $2, %eax
2:      movabsq $0x7472656c76696b03, %r10
        cmpq    %r10, %r12
        je      3f
        orl     $4, %eax
3:      movabsq $0x7472656c76696b04, %r10
        cmpq    %r10, %r13
        je      4f
        orl     $8, %eax
4:      movabsq $0x7472656c76696b05, %r10
        cmpq    %r10, %r14
        je      5f
        orl     $16, %eax
5:      movabsq $0x7472656c76696b06, %r10
        cmpq    %r10, %r15
        je      6f
        orl     $32, %eax
6:      pushfq
        popq    %r10
        btq     $10, %r10
        jnc     7f
        orl     $64, %eax
        cld
7:      addq    $8, %rsp
        .cfi_adjust_cfa_offset -8
        popq    %r15
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r15
        popq    %r14
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r14
        popq    %r13
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r13
        popq    %r12
        .cfi_adjust_cfa_offset -8
        .cfi_restore %r12
        popq    %rbp
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbp
        popq    %rbx
        .cfi_adjust_cfa_offset -8
        .cfi_restore %rbx
        ret
        .cfi_endproc
        .size   trelvik_checked_call, .-trelvik_checked_call

        .data
        .globl  trelvik_check_upper_halves
        .type   trelvik_check_upper_halves, @object
trelvik_check_upper_halves:
        .byte   0
        .size   trelvik_check_upper_halves, 1
        .section .note.GNU-stack,"",@progbits

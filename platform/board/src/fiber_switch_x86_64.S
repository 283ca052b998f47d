// The fiber switch of x86-64 (System V): what a called function must keep is saved on the running
// stack — rbp, rbx, r12 to r15 and the control words of the SSE unit (MXCSR) and of the x87 unit —
// the stack pointer goes to *save (rdi), and the same frame is taken off the stack at next (rsi).
// rcx and rdx, which a call may change, hold the control words while the stacks change.
#if defined(__x86_64__)
        .text
        .globl  zmu_fiber_switch
        .hidden zmu_fiber_switch
        .type   zmu_fiber_switch, @function
zmu_fiber_switch:
        .cfi_startproc
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        subq    $16, %rsp
        stmxcsr 8(%rsp)
        fnstcw  12(%rsp)
        movl    8(%rsp), %ecx           // the control words now, kept to compare
        movzwl  12(%rsp), %edx
        movq    %rsp, (%rdi)
        movq    %rsi, %rsp
        // Loading a control word stalls the processor, and nearly every fiber runs with the same
        // words: each is loaded only when the continued fiber's differs.
        cmpl    8(%rsp), %ecx
        je      1f
        ldmxcsr 8(%rsp)
1:      cmpw    12(%rsp), %dx
        je      2f
        fldcw   12(%rsp)
2:      addq    $16, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        ret
        .cfi_endproc
        .size   zmu_fiber_switch, .-zmu_fiber_switch

// A new fiber's first switch returns here, with its Fiber in r12 and the start function in r13.
        .globl  zmu_fiber_start
        .hidden zmu_fiber_start
        .type   zmu_fiber_start, @function
zmu_fiber_start:
        .cfi_startproc
        .cfi_undefined rip
        movq    %r12, %rdi
        callq   *%r13
        ud2
        .cfi_endproc
        .size   zmu_fiber_start, .-zmu_fiber_start
        .section .note.GNU-stack,"",@progbits
#endif

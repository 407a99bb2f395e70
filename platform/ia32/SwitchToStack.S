// VOID SwitchToStack(EntryPoint, Context1, Context2, NewStack)
// Loads NewStack into ESP, pushes Context2, Context1 and a zero return address and
// jumps to EntryPoint, which runs as EntryPoint(Context1, Context2) and cannot
// return: the zero return address (and EBP cleared) also ends any back-trace there.
// Plain user-mode code: the simulator links this file.

        .section .text.SwitchToStack, "ax", @progbits
        .globl  SwitchToStack
        .type   SwitchToStack, @function
        .p2align 4
SwitchToStack:
        movl    4(%esp), %esi           // EntryPoint
        movl    8(%esp), %edi           // Context1
        movl    12(%esp), %ebx          // Context2
        movl    16(%esp), %ebp          // NewStack
#if defined(PEI_SIMULATOR)
        // The simulator follows the switch for its sanitizer bookkeeping; the
        // hooks preserve ESI, EDI, EBX and EBP as every C function does.
        pushl   %ebp
        call    SimStackSwitching
#elif defined(__SANITIZE_ADDRESS__)
        // Other sanitized host builds: at least forget the abandoned frames
        // (a PLT call, with the GOT address in EBX, saved in EDX meanwhile).
        movl    %ebx, %edx
        andl    $-16, %esp
        call    2f
2:      popl    %ebx
        addl    $_GLOBAL_OFFSET_TABLE_ + (. - 2b), %ebx
        subl    $12, %esp               // EDX's slot keeps the call 16-byte aligned
        pushl   %edx
        call    __asan_handle_no_return@PLT
        movl    (%esp), %ebx
#endif
        movl    %ebp, %esp
        pushl   %ebx
        pushl   %edi
        pushl   $0
#if defined(PEI_SIMULATOR)
        call    SimStackSwitched
#endif
        xorl    %ebp, %ebp
        jmp     *%esi
        .size   SwitchToStack, . - SwitchToStack

        .section .note.GNU-stack, "", @progbits

// VOID SwitchToStack(EntryPoint, Context1, Context2, NewStack)
// Loads NewStack into ESP, pushes Context2, Context1 and a zero return address and
// jumps to EntryPoint, which runs as EntryPoint(Context1, Context2) and cannot
// return: the zero return address (and EBP cleared) also ends any back-trace there.
// Plain user-mode code that the image and the host builds link alike; the
// simulator wraps it (sim/UserModeWrap.cc) to follow the switch.

        .section .text.SwitchToStack, "ax", @progbits
        .globl  SwitchToStack
        .type   SwitchToStack, @function
        .p2align 4
SwitchToStack:
        movl    4(%esp), %esi           // EntryPoint
        movl    8(%esp), %edi           // Context1
        movl    12(%esp), %ebx          // Context2
        movl    16(%esp), %ebp          // NewStack
        movl    %ebp, %esp
        pushl   %ebx
        pushl   %edi
        pushl   $0
        xorl    %ebp, %ebp
        jmp     *%esi
        .size   SwitchToStack, . - SwitchToStack

        .section .note.GNU-stack, "", @progbits

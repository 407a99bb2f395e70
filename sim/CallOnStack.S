// void SimCallOnStack(void *StackTop, void (*Entry)(void *), void *Argument)
// Calls Entry(Argument) with ESP just below StackTop (16-byte aligned as the
// i386 ABI wants at a call) and returns on the original stack.

        .text
        .globl  SimCallOnStack
        .type   SimCallOnStack, @function
        .p2align 4
SimCallOnStack:
        pushl   %ebp
        movl    %esp, %ebp
        movl    8(%ebp), %eax           // StackTop
        movl    12(%ebp), %ecx          // Entry
        movl    16(%ebp), %edx          // Argument
        andl    $-16, %eax
        movl    %eax, %esp
        subl    $12, %esp
        pushl   %edx
        call    *%ecx
        movl    %ebp, %esp
        popl    %ebp
        ret
        .size   SimCallOnStack, . - SimCallOnStack

        .section .note.GNU-stack, "", @progbits

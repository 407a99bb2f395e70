// UINT32 SetJump(JUMP_BUFFER *Buffer)
// VOID LongJump(JUMP_BUFFER *Buffer, UINT32 Value)
//
// Buffer layout: Ebx, Esi, Edi, Ebp, Esp, Eip at offsets 0, 4, 8, 12, 16, 20. Esp
// is the stack pointer as it is once SetJump has returned (just above the return
// address), Eip the return address itself, so that LongJump resumes exactly as a
// second return from SetJump. Plain user-mode code that the image and the host
// builds link alike; the simulator wraps LongJump (sim/UserModeWrap.cc) for the
// sanitizer.

        .section .text.SetJump, "ax", @progbits
        .globl  SetJump
        .type   SetJump, @function
        .p2align 4
SetJump:
        movl    4(%esp), %ecx
        movl    %ebx, 0(%ecx)
        movl    %esi, 4(%ecx)
        movl    %edi, 8(%ecx)
        movl    %ebp, 12(%ecx)
        leal    4(%esp), %edx
        movl    %edx, 16(%ecx)
        movl    (%esp), %edx
        movl    %edx, 20(%ecx)
        xorl    %eax, %eax
        ret
        .size   SetJump, . - SetJump

        .section .text.LongJump, "ax", @progbits
        .globl  LongJump
        .type   LongJump, @function
        .p2align 4
LongJump:
        movl    4(%esp), %esi
        movl    8(%esp), %edi
        movl    %edi, %eax
        testl   %eax, %eax
        jnz     1f
        movl    $1, %eax                // SetJump never seems to return 0 twice
1:      movl    %esi, %ecx
        movl    0(%ecx), %ebx
        movl    4(%ecx), %esi
        movl    8(%ecx), %edi
        movl    12(%ecx), %ebp
        movl    16(%ecx), %esp
        jmp     *20(%ecx)
        .size   LongJump, . - LongJump

        .section .note.GNU-stack, "", @progbits

// Register-level fixtures for SetJump/LongJump and SwitchToStack: C++ cannot set
// or observe EBX, ESI, EDI, EBP and ESP around a call.

        .text

// UINT32 FixtureSetJump(JUMP_BUFFER *Buffer, UINT32 Seen[6], void (*Then)(JUMP_BUFFER *))
// Loads EBX, ESI, EDI, EBP with 0x11111111..0x44444444 and calls SetJump. At the
// resume point (reached once per return) it stores into Seen: ESP, the resume
// address, EBX, ESI, EDI, EBP. After the direct return it calls Then(Buffer),
// which is to LongJump; if Then returns, the result is 0xDEAD.
        .globl  FixtureSetJump
        .type   FixtureSetJump, @function
FixtureSetJump:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %eax
        movl    $0x11111111, %ebx
        movl    $0x22222222, %esi
        movl    $0x33333333, %edi
        movl    $0x44444444, %ebp
        pushl   %eax
        call    SetJump
FixtureSetJumpResume:
        movl    28(%esp), %ecx          // Seen (the arguments sit 4 bytes further up now)
        movl    %esp, 0(%ecx)
        movl    %ebx, 8(%ecx)
        movl    %esi, 12(%ecx)
        movl    %edi, 16(%ecx)
        movl    %ebp, 20(%ecx)
        call    1f
1:      popl    %edx
        subl    $(1b - FixtureSetJumpResume), %edx
        movl    %edx, 4(%ecx)
        testl   %eax, %eax
        jnz     2f
        movl    32(%esp), %edx          // Then, called with Buffer still on the stack
        call    *%edx
        movl    $0xDEAD, %eax
2:      addl    $4, %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
        .size   FixtureSetJump, . - FixtureSetJump

// An entry point for SwitchToStack: stores ESP at entry, the return address, the
// two arguments and EBP into the array its first argument points to, then ends in
// FixtureStackEntryDone (which does not return).
        .globl  FixtureStackEntry
        .type   FixtureStackEntry, @function
FixtureStackEntry:
        movl    4(%esp), %ecx
        movl    %esp, 0(%ecx)
        movl    0(%esp), %eax
        movl    %eax, 4(%ecx)
        movl    4(%esp), %eax
        movl    %eax, 8(%ecx)
        movl    8(%esp), %eax
        movl    %eax, 12(%ecx)
        movl    %ebp, 16(%ecx)
        andl    $-16, %esp
        call    FixtureStackEntryDone
        ud2
        .size   FixtureStackEntry, . - FixtureStackEntry

        .section .note.GNU-stack, "", @progbits

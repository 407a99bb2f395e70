// Block moves (see platform/BlockMove.h). Plain user-mode code: the simulator
// links this file as it is.

// Blocks from which the fill takes the string instruction;
// BLOCK_MOVE_FILL_STRING_THRESHOLD in platform/BlockMove.h.
        .set    FILL_STRING_THRESHOLD, 8

// VOID BlockMoveCopy64(VOID *Destination, const VOID *Source, UINT32 BlockCount)
        .section .text.BlockMoveCopy64, "ax", @progbits
        .globl  BlockMoveCopy64
        .type   BlockMoveCopy64, @function
        .p2align 4
BlockMoveCopy64:
        push    %esi
        push    %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        testl   %ecx, %ecx
        jz      2f
        subl    $8, %esp
        movq    %mm0, (%esp)
        // Each load is stored before the next one, so a destination below the
        // source never overwrites a byte that has yet to be read.
1:      movq    0(%esi), %mm0
        movq    %mm0, 0(%edi)
        movq    8(%esi), %mm0
        movq    %mm0, 8(%edi)
        movq    16(%esi), %mm0
        movq    %mm0, 16(%edi)
        movq    24(%esi), %mm0
        movq    %mm0, 24(%edi)
        movq    32(%esi), %mm0
        movq    %mm0, 32(%edi)
        movq    40(%esi), %mm0
        movq    %mm0, 40(%edi)
        movq    48(%esi), %mm0
        movq    %mm0, 48(%edi)
        movq    56(%esi), %mm0
        movq    %mm0, 56(%edi)
        addl    $64, %esi
        addl    $64, %edi
        decl    %ecx
        jnz     1b
        movq    (%esp), %mm0
        addl    $8, %esp
        emms
2:      pop     %edi
        pop     %esi
        ret
        .size   BlockMoveCopy64, . - BlockMoveCopy64

// VOID BlockMoveCopyString(VOID *Destination, const VOID *Source, UINT32 Count)
        .section .text.BlockMoveCopyString, "ax", @progbits
        .globl  BlockMoveCopyString
        .type   BlockMoveCopyString, @function
        .p2align 4
BlockMoveCopyString:
        push    %esi
        push    %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        // REP MOVSB is defined as a sequential forward copy whatever the overlap;
        // the processor only takes its fast path when that gives the same result.
        // Byte strings are the fast kind on current processors (the ERMS CPUID
        // bit), at any alignment of either end.
        cld
        rep movsb
        pop     %edi
        pop     %esi
        ret
        .size   BlockMoveCopyString, . - BlockMoveCopyString

// VOID BlockMoveFill64(VOID *Buffer, UINT32 BlockCount, UINT32 Pattern)
        .section .text.BlockMoveFill64, "ax", @progbits
        .globl  BlockMoveFill64
        .type   BlockMoveFill64, @function
        .p2align 4
BlockMoveFill64:
        push    %edi
        movl    8(%esp), %edi
        movl    12(%esp), %ecx
        movl    16(%esp), %eax
        cmpl    $FILL_STRING_THRESHOLD, %ecx
        jae     3f
        testl   %ecx, %ecx
        jz      2f
        subl    $8, %esp
        movq    %mm0, (%esp)
        // The 64-bit pattern is built in memory so that MM0 is the only MMX
        // register involved.
        pushl   %eax
        pushl   %eax
        movq    (%esp), %mm0
        addl    $8, %esp
1:      movq    %mm0, 0(%edi)
        movq    %mm0, 8(%edi)
        movq    %mm0, 16(%edi)
        movq    %mm0, 24(%edi)
        movq    %mm0, 32(%edi)
        movq    %mm0, 40(%edi)
        movq    %mm0, 48(%edi)
        movq    %mm0, 56(%edi)
        addl    $64, %edi
        decl    %ecx
        jnz     1b
        movq    (%esp), %mm0
        addl    $8, %esp
        emms
2:      pop     %edi
        ret
3:      cld
        shll    $4, %ecx
        rep stosl
        pop     %edi
        ret
        .size   BlockMoveFill64, . - BlockMoveFill64

        .section .note.GNU-stack, "", @progbits

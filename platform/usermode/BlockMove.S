// Block moves (see platform/usermode/BlockMove.h). Plain user-mode code: the simulator
// links this file as it is.

// Blocks from which the fill takes the string instruction;
// BLOCK_MOVE_FILL_STRING_THRESHOLD in platform/usermode/BlockMove.h.
        .set    FILL_STRING_THRESHOLD, 8

// Both copies keep to 4-byte words and single bytes below one block, where MM0's
// save, restore and EMMS would cost more than they bring.
        .set    BLOCK_SIZE, 64

// VOID BlockMoveCopyUp(VOID *Destination, const VOID *Source, UINT32 Count)
        .section .text.BlockMoveCopyUp, "ax", @progbits
        .globl  BlockMoveCopyUp
        .type   BlockMoveCopyUp, @function
        .p2align 4
BlockMoveCopyUp:
        push    %esi
        push    %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        // Every piece is loaded before it is stored and before the next piece is
        // loaded, lowest first: a destination below the source never overwrites
        // a byte that has yet to be read.
        cmpl    $BLOCK_SIZE, %ecx
        jb      .LUpWords
        subl    $8, %esp
        movq    %mm0, (%esp)
        // Single bytes up to a destination at a multiple of 8, so that no 8-byte
        // store straddles a cache line.
        movl    %edi, %eax
        negl    %eax
        andl    $7, %eax
        jz      .LUpBlocks
        subl    %eax, %ecx
.LUpHead:
        movb    (%esi), %dl
        movb    %dl, (%edi)
        incl    %esi
        incl    %edi
        decl    %eax
        jnz     .LUpHead
.LUpBlocks:
        movl    %ecx, %eax
        andl    $(BLOCK_SIZE - 1), %ecx
        shrl    $6, %eax
        jz      .LUpPieces
.LUpBlock:
        movq    0(%esi), %mm0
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
        addl    $BLOCK_SIZE, %esi
        addl    $BLOCK_SIZE, %edi
        decl    %eax
        jnz     .LUpBlock
        // The last 0..7 pieces of 8 bytes.
.LUpPieces:
        movl    %ecx, %eax
        andl    $7, %ecx
        shrl    $3, %eax
        jz      .LUpRestore
.LUpPiece:
        movq    (%esi), %mm0
        movq    %mm0, (%edi)
        addl    $8, %esi
        addl    $8, %edi
        decl    %eax
        jnz     .LUpPiece
.LUpRestore:
        movq    (%esp), %mm0
        addl    $8, %esp
        emms
.LUpWords:
        cmpl    $4, %ecx
        jb      .LUpBytes
        movl    (%esi), %eax
        movl    %eax, (%edi)
        addl    $4, %esi
        addl    $4, %edi
        subl    $4, %ecx
        jmp     .LUpWords
.LUpBytes:
        testl   %ecx, %ecx
        jz      .LUpDone
.LUpByte:
        movb    (%esi), %dl
        movb    %dl, (%edi)
        incl    %esi
        incl    %edi
        decl    %ecx
        jnz     .LUpByte
.LUpDone:
        pop     %edi
        pop     %esi
        ret
        .size   BlockMoveCopyUp, . - BlockMoveCopyUp

// VOID BlockMoveCopyDown(VOID *Destination, const VOID *Source, UINT32 Count)
        .section .text.BlockMoveCopyDown, "ax", @progbits
        .globl  BlockMoveCopyDown
        .type   BlockMoveCopyDown, @function
        .p2align 4
BlockMoveCopyDown:
        push    %esi
        push    %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        // The mirror of BlockMoveCopyUp, from one past the end down: highest piece
        // first, so a destination above the source never overwrites a byte that
        // has yet to be read.
        addl    %ecx, %edi
        addl    %ecx, %esi
        cmpl    $BLOCK_SIZE, %ecx
        jb      .LDownWords
        subl    $8, %esp
        movq    %mm0, (%esp)
        // Single bytes down to a destination end at a multiple of 8: downwards, a
        // store that straddles a cache line halves the speed.
        movl    %edi, %eax
        andl    $7, %eax
        jz      .LDownBlocks
        subl    %eax, %ecx
.LDownHead:
        decl    %esi
        decl    %edi
        movb    (%esi), %dl
        movb    %dl, (%edi)
        decl    %eax
        jnz     .LDownHead
.LDownBlocks:
        movl    %ecx, %eax
        andl    $(BLOCK_SIZE - 1), %ecx
        shrl    $6, %eax
        jz      .LDownPieces
.LDownBlock:
        subl    $BLOCK_SIZE, %esi
        subl    $BLOCK_SIZE, %edi
        movq    56(%esi), %mm0
        movq    %mm0, 56(%edi)
        movq    48(%esi), %mm0
        movq    %mm0, 48(%edi)
        movq    40(%esi), %mm0
        movq    %mm0, 40(%edi)
        movq    32(%esi), %mm0
        movq    %mm0, 32(%edi)
        movq    24(%esi), %mm0
        movq    %mm0, 24(%edi)
        movq    16(%esi), %mm0
        movq    %mm0, 16(%edi)
        movq    8(%esi), %mm0
        movq    %mm0, 8(%edi)
        movq    0(%esi), %mm0
        movq    %mm0, 0(%edi)
        decl    %eax
        jnz     .LDownBlock
.LDownPieces:
        movl    %ecx, %eax
        andl    $7, %ecx
        shrl    $3, %eax
        jz      .LDownRestore
.LDownPiece:
        subl    $8, %esi
        subl    $8, %edi
        movq    (%esi), %mm0
        movq    %mm0, (%edi)
        decl    %eax
        jnz     .LDownPiece
.LDownRestore:
        movq    (%esp), %mm0
        addl    $8, %esp
        emms
.LDownWords:
        cmpl    $4, %ecx
        jb      .LDownBytes
        subl    $4, %esi
        subl    $4, %edi
        movl    (%esi), %eax
        movl    %eax, (%edi)
        subl    $4, %ecx
        jmp     .LDownWords
.LDownBytes:
        testl   %ecx, %ecx
        jz      .LDownDone
.LDownByte:
        decl    %esi
        decl    %edi
        movb    (%esi), %dl
        movb    %dl, (%edi)
        decl    %ecx
        jnz     .LDownByte
.LDownDone:
        pop     %edi
        pop     %esi
        ret
        .size   BlockMoveCopyDown, . - BlockMoveCopyDown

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

// VOID BlockMoveCopyStringDown(VOID *Destination, const VOID *Source, UINT32 Count)
        .section .text.BlockMoveCopyStringDown, "ax", @progbits
        .globl  BlockMoveCopyStringDown
        .type   BlockMoveCopyStringDown, @function
        .p2align 4
BlockMoveCopyStringDown:
        push    %ebx
        push    %esi
        push    %edi
        movl    20(%esp), %ebx          // Source, the pieces' base
        movl    24(%esp), %edx          // Count, what is left below the pieces moved
        movl    16(%esp), %eax
        subl    %ebx, %eax              // the distance, each piece's length
        cld
        // A piece no longer than the distance has its destination wholly above
        // its source, and lands only on bytes the pieces above it have read.
1:      cmpl    %eax, %edx
        jbe     2f
        subl    %eax, %edx
        leal    (%ebx,%edx), %esi
        leal    (%esi,%eax), %edi
        movl    %eax, %ecx
        rep movsb
        jmp     1b
2:      movl    %ebx, %esi
        leal    (%ebx,%eax), %edi
        movl    %edx, %ecx
        rep movsb
        pop     %edi
        pop     %esi
        pop     %ebx
        ret
        .size   BlockMoveCopyStringDown, . - BlockMoveCopyStringDown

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

// The SSE block moves (see platform/BlockMove.h): 16-byte loads at any alignment,
// 16-byte stores aligned in the loop. Plain user-mode code, as BlockMove.S; the
// caller has made sure that SSE is on (BlockMoveSseIsOn).
//
// Only XMM0 and XMM1 are used, saved below the frame first and restored last:
// code the agent stopped inside a move, and whose registers the agent's own moves
// then pass through, must find them as it left them. No MMX register is touched
// (MM7 holds the PEI services handle), nor MXCSR: moves raise no SIMD exception.
//
// Both moves take Count >= 64. The first and last 16 bytes of the range go as
// one unaligned store each, overlapping the aligned stores beside them; every
// other piece is loaded before the store that could cover it. So a move is
// correct for any overlap in its direction whose distance is 16 or more.

// Room for XMM0 and XMM1 below the saved ESI and EDI.
        .set    SAVE_AREA, 32

// VOID BlockMoveSseCopyUp(VOID *Destination, const VOID *Source, UINT32 Count)
        .section .text.BlockMoveSseCopyUp, "ax", @progbits
        .globl  BlockMoveSseCopyUp
        .type   BlockMoveSseCopyUp, @function
        .p2align 4
BlockMoveSseCopyUp:
        push    %esi
        push    %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        subl    $SAVE_AREA, %esp
        movups  %xmm0, (%esp)
        movups  %xmm1, 16(%esp)
        // The first 16 bytes as they are, then on from the next multiple of 16 of
        // the destination (1 to 16 bytes on).
        movups  (%esi), %xmm0
        movups  %xmm0, (%edi)
        movl    %edi, %eax
        andl    $15, %eax
        subl    $16, %eax
        subl    %eax, %esi
        subl    %eax, %edi
        addl    %eax, %ecx
        movl    %ecx, %eax
        shrl    $6, %eax
        jz      .LSseUpPieces
        .p2align 4
.LSseUpBlock:
        movups  (%esi), %xmm0
        movups  16(%esi), %xmm1
        movaps  %xmm0, (%edi)
        movaps  %xmm1, 16(%edi)
        movups  32(%esi), %xmm0
        movups  48(%esi), %xmm1
        movaps  %xmm0, 32(%edi)
        movaps  %xmm1, 48(%edi)
        addl    $64, %esi
        addl    $64, %edi
        decl    %eax
        jnz     .LSseUpBlock
.LSseUpPieces:
        andl    $63, %ecx
        cmpl    $16, %ecx
        jb      .LSseUpTail
        movups  (%esi), %xmm0
        movaps  %xmm0, (%edi)
        addl    $16, %esi
        addl    $16, %edi
        subl    $16, %ecx
        jmp     .LSseUpPieces
        // The last 0 to 15 bytes: the 16 that end the range.
.LSseUpTail:
        testl   %ecx, %ecx
        jz      .LSseUpRestore
        movups  -16(%esi,%ecx), %xmm0
        movups  %xmm0, -16(%edi,%ecx)
.LSseUpRestore:
        movups  (%esp), %xmm0
        movups  16(%esp), %xmm1
        addl    $SAVE_AREA, %esp
        pop     %edi
        pop     %esi
        ret
        .size   BlockMoveSseCopyUp, . - BlockMoveSseCopyUp

// VOID BlockMoveSseCopyDown(VOID *Destination, const VOID *Source, UINT32 Count)
        .section .text.BlockMoveSseCopyDown, "ax", @progbits
        .globl  BlockMoveSseCopyDown
        .type   BlockMoveSseCopyDown, @function
        .p2align 4
BlockMoveSseCopyDown:
        push    %esi
        push    %edi
        movl    12(%esp), %edi
        movl    16(%esp), %esi
        movl    20(%esp), %ecx
        subl    $SAVE_AREA, %esp
        movups  %xmm0, (%esp)
        movups  %xmm1, 16(%esp)
        // The mirror of BlockMoveSseCopyUp, from one past the end down: the last
        // 16 bytes as they are, then down from the multiple of 16 below the
        // destination's end (1 to 16 bytes down).
        addl    %ecx, %esi
        addl    %ecx, %edi
        movups  -16(%esi), %xmm0
        movups  %xmm0, -16(%edi)
        leal    -1(%edi), %eax
        andl    $15, %eax
        incl    %eax
        subl    %eax, %esi
        subl    %eax, %edi
        subl    %eax, %ecx
        movl    %ecx, %eax
        shrl    $6, %eax
        jz      .LSseDownPieces
        .p2align 4
.LSseDownBlock:
        subl    $64, %esi
        subl    $64, %edi
        movups  48(%esi), %xmm0
        movups  32(%esi), %xmm1
        movaps  %xmm0, 48(%edi)
        movaps  %xmm1, 32(%edi)
        movups  16(%esi), %xmm0
        movups  (%esi), %xmm1
        movaps  %xmm0, 16(%edi)
        movaps  %xmm1, (%edi)
        decl    %eax
        jnz     .LSseDownBlock
.LSseDownPieces:
        andl    $63, %ecx
        cmpl    $16, %ecx
        jb      .LSseDownTail
        subl    $16, %esi
        subl    $16, %edi
        movups  (%esi), %xmm0
        movaps  %xmm0, (%edi)
        subl    $16, %ecx
        jmp     .LSseDownPieces
        // The first 0 to 15 bytes: the 16 that start the range.
.LSseDownTail:
        testl   %ecx, %ecx
        jz      .LSseDownRestore
        subl    %ecx, %esi
        subl    %ecx, %edi
        movups  (%esi), %xmm0
        movups  %xmm0, (%edi)
.LSseDownRestore:
        movups  (%esp), %xmm0
        movups  16(%esp), %xmm1
        addl    $SAVE_AREA, %esp
        pop     %edi
        pop     %esi
        ret
        .size   BlockMoveSseCopyDown, . - BlockMoveSseCopyDown

        .section .note.GNU-stack, "", @progbits

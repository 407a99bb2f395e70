// The SSE block moves (see platform/BlockMove.h): 16-byte loads at any alignment,
// 16-byte stores aligned in the loops. Plain user-mode code, as BlockMove.S. The
// moves run only where SSE is on: their callers have asked BlockMoveSseIsOn, or
// the ways in below ask it.
//
// Only XMM0 is used, saved below the return address first and restored last:
// code the agent stopped inside a move, and whose registers the agent's own moves
// then pass through, must find it as it left it. One register is enough: each
// load renames it, so the pieces still overlap in the processor. No MMX register
// is touched (MM7 holds the PEI services handle), nor MXCSR: moves raise no SIMD
// exception. Nor ESI, EDI or EBX: the cursor, the source's offset from it and the
// limit fit in EAX, EDX and ECX.
//
// Both moves take Count >= 64. The first and last 16 bytes of the range go as
// one unaligned store each, overlapping the aligned stores beside them; every
// other piece is loaded just before its store. So a move is correct for any
// overlap in its direction whose distance is 16 or more: no store reaches a
// source byte that is still to be read.

// VOID BlockMoveCopyUpSseElseMm0(VOID *Destination, const VOID *Source, UINT32 Count)
// VOID BlockMoveCopyUpSseElseString(VOID *Destination, const VOID *Source, UINT32 Count)
// VOID BlockMoveCopyDownSseElseMm0(VOID *Destination, const VOID *Source, UINT32 Count)
// VOID BlockMoveCopyDownSseElseString(VOID *Destination, const VOID *Source, UINT32 Count)
// CopyMem's way in for its common moves: the SSE move where SSE is on, else the
// move a processor without SSE takes for them. CopyMem jumps here with its own
// arguments; a test of CR4 in its C++ would keep them across the call and store
// them again for the move (measured: 23 GB/s at 256 bytes that way, 28-30 this
// way, against 35 for the SSE move called alone).
        .section .text.BlockMoveCopyUpSseElseMm0, "ax", @progbits
        .globl  BlockMoveCopyUpSseElseMm0
        .type   BlockMoveCopyUpSseElseMm0, @function
        .p2align 4
BlockMoveCopyUpSseElseMm0:
        call    BlockMoveSseIsOn
        testb   %al, %al
        jnz     BlockMoveSseCopyUp
        jmp     BlockMoveCopyUp
        .size   BlockMoveCopyUpSseElseMm0, . - BlockMoveCopyUpSseElseMm0

        .section .text.BlockMoveCopyUpSseElseString, "ax", @progbits
        .globl  BlockMoveCopyUpSseElseString
        .type   BlockMoveCopyUpSseElseString, @function
        .p2align 4
BlockMoveCopyUpSseElseString:
        call    BlockMoveSseIsOn
        testb   %al, %al
        jnz     BlockMoveSseCopyUp
        jmp     BlockMoveCopyString
        .size   BlockMoveCopyUpSseElseString, . - BlockMoveCopyUpSseElseString

        .section .text.BlockMoveCopyDownSseElseMm0, "ax", @progbits
        .globl  BlockMoveCopyDownSseElseMm0
        .type   BlockMoveCopyDownSseElseMm0, @function
        .p2align 4
BlockMoveCopyDownSseElseMm0:
        call    BlockMoveSseIsOn
        testb   %al, %al
        jnz     BlockMoveSseCopyDown
        jmp     BlockMoveCopyDown
        .size   BlockMoveCopyDownSseElseMm0, . - BlockMoveCopyDownSseElseMm0

        .section .text.BlockMoveCopyDownSseElseString, "ax", @progbits
        .globl  BlockMoveCopyDownSseElseString
        .type   BlockMoveCopyDownSseElseString, @function
        .p2align 4
BlockMoveCopyDownSseElseString:
        call    BlockMoveSseIsOn
        testb   %al, %al
        jnz     BlockMoveSseCopyDown
        jmp     BlockMoveCopyStringDown
        .size   BlockMoveCopyDownSseElseString, . - BlockMoveCopyDownSseElseString

// VOID BlockMoveSseCopyUp(VOID *Destination, const VOID *Source, UINT32 Count)
        .section .text.BlockMoveSseCopyUp, "ax", @progbits
        .globl  BlockMoveSseCopyUp
        .type   BlockMoveSseCopyUp, @function
        .p2align 4
BlockMoveSseCopyUp:
        movl    4(%esp), %eax           // the cursor, in the destination
        movl    8(%esp), %edx
        movl    12(%esp), %ecx
        subl    $16, %esp
        movups  %xmm0, (%esp)
        // The first 16 bytes as they are; then on from the destination's next
        // multiple of 16 (1 to 16 bytes on), the source EDX bytes from the cursor.
        movups  (%edx), %xmm0
        movups  %xmm0, (%eax)
        addl    %eax, %ecx              // the destination's end
        subl    %eax, %edx
        addl    $16, %eax
        andl    $-16, %eax
        subl    $64, %ecx
        cmpl    %ecx, %eax
        ja      .LSseUpPieces
        .p2align 4
.LSseUpBlock:
        movups  (%eax,%edx), %xmm0
        movaps  %xmm0, (%eax)
        movups  16(%eax,%edx), %xmm0
        movaps  %xmm0, 16(%eax)
        movups  32(%eax,%edx), %xmm0
        movaps  %xmm0, 32(%eax)
        movups  48(%eax,%edx), %xmm0
        movaps  %xmm0, 48(%eax)
        addl    $64, %eax
        cmpl    %ecx, %eax
        jbe     .LSseUpBlock
.LSseUpPieces:
        addl    $48, %ecx               // the last 16 bytes start here
        cmpl    %ecx, %eax
        ja      .LSseUpTail
.LSseUpPiece:
        movups  (%eax,%edx), %xmm0
        movaps  %xmm0, (%eax)
        addl    $16, %eax
        cmpl    %ecx, %eax
        jbe     .LSseUpPiece
        // The last 0 to 15 bytes: the 16 that end the range (again, if none).
.LSseUpTail:
        movups  (%ecx,%edx), %xmm0
        movups  %xmm0, (%ecx)
        movups  (%esp), %xmm0
        addl    $16, %esp
        ret
        .size   BlockMoveSseCopyUp, . - BlockMoveSseCopyUp

// VOID BlockMoveSseCopyDown(VOID *Destination, const VOID *Source, UINT32 Count)
        .section .text.BlockMoveSseCopyDown, "ax", @progbits
        .globl  BlockMoveSseCopyDown
        .type   BlockMoveSseCopyDown, @function
        .p2align 4
BlockMoveSseCopyDown:
        movl    4(%esp), %eax           // the destination, then the cursor's limit
        movl    8(%esp), %edx
        movl    12(%esp), %ecx
        subl    $16, %esp
        movups  %xmm0, (%esp)
        // The mirror of BlockMoveSseCopyUp, from one past the end down: the last
        // 16 bytes as they are; then down from the multiple of 16 below the
        // destination's end (1 to 16 bytes down), the cursor in ECX.
        subl    %eax, %edx
        addl    %eax, %ecx
        movups  -16(%ecx,%edx), %xmm0
        movups  %xmm0, -16(%ecx)
        decl    %ecx
        andl    $-16, %ecx
        addl    $64, %eax
        cmpl    %eax, %ecx
        jb      .LSseDownPieces
        .p2align 4
.LSseDownBlock:
        subl    $64, %ecx
        movups  48(%ecx,%edx), %xmm0
        movaps  %xmm0, 48(%ecx)
        movups  32(%ecx,%edx), %xmm0
        movaps  %xmm0, 32(%ecx)
        movups  16(%ecx,%edx), %xmm0
        movaps  %xmm0, 16(%ecx)
        movups  (%ecx,%edx), %xmm0
        movaps  %xmm0, (%ecx)
        cmpl    %eax, %ecx
        jae     .LSseDownBlock
.LSseDownPieces:
        subl    $48, %eax
        cmpl    %eax, %ecx
        jb      .LSseDownTail
.LSseDownPiece:
        subl    $16, %ecx
        movups  (%ecx,%edx), %xmm0
        movaps  %xmm0, (%ecx)
        cmpl    %eax, %ecx
        jae     .LSseDownPiece
        // The first 0 to 15 bytes: the 16 that start the range (again, if none).
.LSseDownTail:
        subl    $16, %eax
        movups  (%eax,%edx), %xmm0
        movups  %xmm0, (%eax)
        movups  (%esp), %xmm0
        addl    $16, %esp
        ret
        .size   BlockMoveSseCopyDown, . - BlockMoveSseCopyDown

        .section .note.GNU-stack, "", @progbits

/* The debug agent's interrupt entry: 34 stubs of 9 bytes and their common entry.
 *
 * Stub N (at ExceptionEntryStubs + 9 * N): a 2-byte push of a zero error code, or
 * two NOPs where the processor pushes one itself (vectors 8, 10-14, 17); a 5-byte
 * near call to CommonExceptionEntry; the vector as a 16-bit word, which the common
 * entry reads through the call's return address.
 *
 * CommonExceptionEntry saves the interrupted state as an EFI_SYSTEM_CONTEXT_IA32
 * by pushes, its first field at the lowest address, and calls
 * ExceptionDispatch(record, vector). On the way back it loads the record again (so
 * what the console or the remote host changed takes effect; the dispatcher sets RF
 * when the machine resumes at an instruction breakpoint it stopped at), clears
 * DR6, holds while ExceptionData bit 16 is set, and IRETDs.
 * DR7 is loaded last, just before IRETD, so that a watchpoint on the interrupted
 * stack does not fire on the exit's own writes to the interrupt frame.
 *
 * The stack, once the frame pointer is set (EBP = F), upwards from the record R:
 *   R .. R+0x287   the record
 *   R+0x288        SIDT scratch (8 bytes), then EAX, the interrupted ESP, SS
 *   F-12           DR7 as the interrupted code had it (read before it is cleared)
 *   F-8            the error code (the value written back from ExceptionData)
 *   F-4            the stub's return address (points at the vector word)
 *   F              the interrupted EBP (swapped into the error-code slot)
 *   F+4, +8, +12   EIP, CS, EFLAGS of the processor's interrupt frame
 *   F+16           the interrupted stack pointer
 * Every push of the record is checked against SystemContextLayout.h, which
 * SystemContext.h checks against the C++ record. */
#include "SystemContextLayout.h"

        .text
        .code32

/* The offset the next pushed field of the record ends at. */
        .set    cursor, SC32_SIZE
.macro FIELD offset
        .set    cursor, cursor - 4
.if cursor != \offset
        .error  "the entry's pushes do not build the record's layout"
.endif
.endm
.macro FIELD_BYTES offset, bytes
        .set    cursor, cursor - \bytes
.if cursor != \offset
        .error  "the entry's pushes do not build the record's layout"
.endif
.endm

.macro ENTRY_STUB vector
9:
.if (\vector == 8) || ((\vector >= 10) && (\vector <= 14)) || (\vector == 17)
        nop
        nop
.else
        .byte   0x6A, 0x00              /* push $0 */
.endif
        call    CommonExceptionEntry
        .word   \vector
.if (. - 9b) != 9
        .error  "an entry stub must be 9 bytes long"
.endif
.endm

        .globl  ExceptionEntryStubs
        .type   ExceptionEntryStubs, @object
        .p2align 4
ExceptionEntryStubs:
        .irp    vector, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33
        ENTRY_STUB \vector
        .endr
        .size   ExceptionEntryStubs, . - ExceptionEntryStubs

        .globl  CommonExceptionEntry
        .type   CommonExceptionEntry, @function
CommonExceptionEntry:
        /* 0. No breakpoint fires while the agent runs: DR7 loses its enables before
         * anything but these two words is written (the interrupted code's value is
         * kept for the record). Until then the processor's frame, the stub's push
         * and call and these two pushes go to the interrupted stack, where a data
         * breakpoint sees them. */
        pushl   %eax
        movl    %dr7, %eax
        pushl   %eax
        andl    $SC32_DR7_KEEP_ON_ENTRY, %eax
        movl    %eax, %dr7
ExceptionEntryDisarmed:

        /* A debug trap raised by one of those writes (its EIP in a stub or up to
         * here) belongs to the entry it interrupted, not to the interrupted code:
         * straight back into that entry, DR7 as it was and DR6 untouched, so that
         * nothing reports it. The entry that goes on reads the extra DR6 bit of a
         * watch lying wholly below its interrupted stack pointer, which the
         * dispatcher drops (the interrupted code did not write there). */
        movl    8(%esp), %eax
        cmpw    $1, (%eax)
        jne     3f
        movl    16(%esp), %eax
        cmpl    $ExceptionEntryStubs, %eax
        jb      3f
        cmpl    $ExceptionEntryDisarmed, %eax
        ja      3f
        popl    %eax
        movl    %eax, %dr7
        popl    %eax
        addl    $8, %esp                /* the stub's return address, the zero */
        iretl
3:      movl    4(%esp), %eax

        /* 1. The error-code slot takes the interrupted EBP; the error code goes
         * below the return address, where EAX was kept. */
        xchgl   %ebp, 12(%esp)
        movl    %ebp, 4(%esp)
        leal    12(%esp), %ebp

        /* 2. Above the record: the interrupted DR7 (pushed above), SS, the
         * interrupted ESP, EAX and an SIDT scratch. */
        pushl   %ss
        pushl   %ebp
        addl    $16, (%esp)
        pushl   %eax
        subl    $8, %esp
        sidt    (%esp)

        /* The general registers; Esp is the stack pointer before the interrupt,
         * Ebp the interrupted EBP. */
        pushl   %eax
        FIELD   SC32_EAX
        pushl   %ecx
        FIELD   SC32_ECX
        pushl   %edx
        FIELD   SC32_EDX
        pushl   %ebx
        FIELD   SC32_EBX
        leal    16(%ebp), %eax
        pushl   %eax
        FIELD   SC32_ESP
        pushl   (%ebp)
        FIELD   SC32_EBP
        pushl   %esi
        FIELD   SC32_ESI
        pushl   %edi
        FIELD   SC32_EDI

        /* Segment registers, zero-extended; CS is the interrupted code's. */
        xorl    %eax, %eax
        movw    %ss, %ax
        pushl   %eax
        FIELD   SC32_SS
        movzwl  8(%ebp), %eax
        pushl   %eax
        FIELD   SC32_CS
        xorl    %eax, %eax
        movw    %ds, %ax
        pushl   %eax
        FIELD   SC32_DS
        movw    %es, %ax
        pushl   %eax
        FIELD   SC32_ES
        movw    %fs, %ax
        pushl   %eax
        FIELD   SC32_FS
        movw    %gs, %ax
        pushl   %eax
        FIELD   SC32_GS

        /* 3. The agent runs on the flat data segment. */
        movw    $0x18, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ax, %fs
        movw    %ax, %gs

        /* 4. EIP, the descriptor tables (limit in the upper half of the first
         * word, base in the second), TR, LDTR, EFLAGS without TF, the control and
         * debug registers, room for FxSaveState, the error code. */
        pushl   4(%ebp)
        FIELD   SC32_EIP
        subl    $8, %esp
        movl    $0, (%esp)
        sidt    2(%esp)
        FIELD_BYTES SC32_IDTR, 8
        subl    $8, %esp
        movl    $0, (%esp)
        sgdt    2(%esp)
        FIELD_BYTES SC32_GDTR, 8
        xorl    %eax, %eax
        str     %ax
        pushl   %eax
        FIELD   SC32_TR
        sldt    %ax
        pushl   %eax
        FIELD   SC32_LDTR
        movl    12(%ebp), %eax
        andl    $~0x100, %eax
        pushl   %eax
        FIELD   SC32_EFLAGS
        movl    %cr4, %eax
        pushl   %eax
        FIELD   SC32_CR4
        movl    %cr3, %eax
        pushl   %eax
        FIELD   SC32_CR3
        movl    %cr2, %eax
        pushl   %eax
        FIELD   SC32_CR2
        pushl   $0
        FIELD   SC32_CR1
        movl    %cr0, %eax
        pushl   %eax
        FIELD   SC32_CR0
        pushl   -12(%ebp)
        FIELD   SC32_DR7
        movl    %dr6, %eax
        pushl   %eax
        FIELD   SC32_DR6
        movl    %dr3, %eax
        pushl   %eax
        FIELD   SC32_DR3
        movl    %dr2, %eax
        pushl   %eax
        FIELD   SC32_DR2
        movl    %dr1, %eax
        pushl   %eax
        FIELD   SC32_DR1
        movl    %dr0, %eax
        pushl   %eax
        FIELD   SC32_DR0
        subl    $512, %esp
        FIELD_BYTES SC32_FX_SAVE_STATE, 512
        pushl   -8(%ebp)
        FIELD   SC32_EXCEPTION_DATA

        /* 6. ExceptionDispatch(record, vector). */
        cld
        movl    %esp, %ecx
        movl    -4(%ebp), %eax
        movzwl  (%eax), %eax
        pushl   %eax
        pushl   %ecx
        call    ExceptionDispatch
        addl    $8, %esp

        /* 7. Back in reverse order. */
        popl    %eax
        movl    %eax, -8(%ebp)          /* ExceptionData into the error-code slot */
        addl    $512, %esp
        popl    %eax
        movl    %eax, %dr0
        popl    %eax
        movl    %eax, %dr1
        popl    %eax
        movl    %eax, %dr2
        popl    %eax
        movl    %eax, %dr3
        addl    $4, %esp                /* the saved DR6 is discarded... */
        xorl    %eax, %eax
        movl    %eax, %dr6              /* ...and DR6 cleared */
        popl    %eax
        movl    %eax, (%ebp)            /* DR7: loaded last, see step 8 */
        popl    %eax
        movl    %eax, %cr0
        addl    $4, %esp                /* CR1 */
        popl    %eax
        movl    %eax, %cr2
        popl    %eax
        movl    %eax, %cr3
        popl    %eax
        movl    %eax, %cr4
        popl    %eax                    /* EFLAGS, RF as the dispatcher left it */
        movl    %eax, 12(%ebp)
        addl    $8, %esp                /* LDTR, TR */
        lgdt    2(%esp)
        addl    $8, %esp
        lidt    2(%esp)
        addl    $8, %esp
        popl    %eax
        movl    %eax, 4(%ebp)
        popl    %gs
        popl    %fs
        popl    %es
        popl    %ds
        addl    $8, %esp                /* CS, SS */
        popl    %edi
        popl    %esi
        popl    %ebp
        addl    $4, %esp                /* ESP */
        popl    %ebx
        popl    %edx
        popl    %ecx
        popl    %eax
        addl    $24, %esp               /* SIDT scratch, EAX, ESP, SS, DR7 */

        /* 8. Hold while ExceptionData bit 16 stays set. Then DR7, kept in the
         * swapped EBP slot: only now, once nothing more is written to the
         * interrupt frame, may a watchpoint on the interrupted stack fire. Then
         * drop the error code, the stub's return address and that slot. */
1:      testl   $0x10000, (%esp)
        jz      2f
        pause
        jmp     1b
2:      xchgl   %eax, 8(%esp)
        movl    %eax, %dr7
        movl    8(%esp), %eax
        addl    $12, %esp
        iretl
        .size   CommonExceptionEntry, . - CommonExceptionEntry

        .section .note.GNU-stack, "", @progbits

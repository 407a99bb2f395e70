/* The debug agent's entry stubs in the simulator build: the code the IDT gates
 * point at, which the simulated processor calls as host code once it has built
 * the saved record from its own state (platform/ExceptionEntry.h, SIM_ENTRY_STUB):
 *
 *   VOID EFIAPI Stub(EFI_SYSTEM_CONTEXT_IA32 *SystemContext)
 *
 * Stub N (at ExceptionEntryStubs + 9 * N), 9 bytes as in the image: a push of N
 * as an 8-bit immediate, a jump with a 32-bit displacement to the common entry,
 * two bytes of padding. The common entry calls ExceptionDispatch(record, N) and
 * returns to the simulated processor, which loads the record back. */

        .text

.macro ENTRY_STUB vector
9:
        .byte   0x6A, \vector                   /* push $vector */
        .byte   0xE9                            /* jmp rel32 */
        .long   SimCommonExceptionEntry - (. + 4)
        .byte   0xCC, 0xCC
.if (. - 9b) != 9
        .error  "an entry stub must be 9 bytes long"
.endif
.endm

        .globl  ExceptionEntryStubs
        .type   ExceptionEntryStubs, @function
        .p2align 4
ExceptionEntryStubs:
        .irp    vector, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33
        ENTRY_STUB \vector
        .endr
        .size   ExceptionEntryStubs, . - ExceptionEntryStubs

/* On entry: the vector, the return into the simulator, the record. The call
 * leaves the stack 16-byte aligned, as the simulator's own code expects. */
        .type   SimCommonExceptionEntry, @function
SimCommonExceptionEntry:
        popl    %eax
        movl    4(%esp), %ecx
        subl    $4, %esp
        pushl   %eax
        pushl   %ecx
        call    ExceptionDispatch
        addl    $12, %esp
        ret
        .size   SimCommonExceptionEntry, . - SimCommonExceptionEntry

        .section .note.GNU-stack, "", @progbits

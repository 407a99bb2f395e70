/* The interim interrupt table's entry stubs and their common entry.
 *
 * Each stub is exactly 9 bytes, so that the handler of vector N sits at
 * InterimExceptionStubs + 9 * N: two bytes that push a zero error code (or two
 * NOPs where the processor pushes one itself), two that push the vector, and a
 * 5-byte JMP rel32 to the common entry. The JMP is written as bytes because the
 * assembler would otherwise pick the 2-byte short form for the nearer stubs.
 *
 * The common entry leaves the stack as INTERIM_EXCEPTION_FRAME expects (vector,
 * error code, then the processor's EIP, CS, EFLAGS), saves the general
 * registers below it, and calls InterimExceptionDispatch with the C convention.
 */
        .text
        .code32

/* Vectors for which the processor pushes an error code: #DF, #TS, #NP, #SS, #GP,
 * #PF, #AC and #CP. */
.macro INTERIM_STUB vector
9:
.if (\vector == 8) || ((\vector >= 10) && (\vector <= 14)) || (\vector == 17) || (\vector == 21)
        nop
        nop
.else
        .byte 0x6A, 0x00                /* push $0 */
.endif
        .byte 0x6A, \vector             /* push $vector */
        .byte 0xE9                      /* jmp rel32 */
        .long InterimExceptionCommon - (. + 4)
.if (. - 9b) != 9
        .error "an interim entry stub must be 9 bytes long"
.endif
.endm

        .globl InterimExceptionStubs
        .type InterimExceptionStubs, @object
        .p2align 4
InterimExceptionStubs:
        .irp vector, 0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33
        INTERIM_STUB \vector
        .endr
        .size InterimExceptionStubs, . - InterimExceptionStubs

        .type InterimExceptionCommon, @function
InterimExceptionCommon:
        pushal
        cld
        leal 32(%esp), %eax             /* the frame: just above the saved registers */
        pushl %eax
        call InterimExceptionDispatch
        addl $4, %esp
        popal
        addl $8, %esp                   /* drop vector and error code */
        iretl
        .size InterimExceptionCommon, . - InterimExceptionCommon

        .section .note.GNU-stack, "", @progbits

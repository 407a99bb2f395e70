/* From the first instruction after reset to the PEI core.
 *
 * The processor starts in real mode at 0xFFFFFFF0 with CS base 0xFFFF0000, so the
 * 16-bit part must lie in the top 64 KiB and reaches its data through CS. It
 * loads a flat GDT, sets CR0.PE and jumps far into 32-bit code, which loads the
 * data selectors, puts the stack at the top of the temporary memory, turns SSE on
 * where the processor has it and goes on in C++ (ResetVectorMain).
 */
#include "platform/usermode/ProcessorSse.h"

#define CODE_SELECTOR 0x10
#define DATA_SELECTOR 0x18
#define CR0_PE 0x00000001
#define PORT_SYSTEM_CONTROL_A 0x92
#define FAST_A20 0x02
#define FAST_RESET 0x01

        .section .text.reset16, "ax"
        .code16
ResetVectorReal:
        cli
        cld
        /* The fast A20 gate, so that odd megabytes do not alias even ones; bit 0 of
         * the same port would reset the processor. */
        inb $PORT_SYSTEM_CONTROL_A, %al
        orb $FAST_A20, %al
        andb $~FAST_RESET, %al
        outb %al, $PORT_SYSTEM_CONTROL_A

        /* ResetVectorGdtDescriptorOffset is the descriptor's offset from CS base,
         * given by the linker script. */
        lgdtl %cs:ResetVectorGdtDescriptorOffset
        movl %cr0, %eax
        orl $CR0_PE, %eax
        movl %eax, %cr0
        ljmpl $CODE_SELECTOR, $ResetVectorProtected

/* Flat 4 GiB segments. The accessed bits are preset: the processor would
 * otherwise try to set them in a table that sits in read-only flash. */
        .p2align 3
ResetVectorGdt:
        .quad 0                         /* 0x00: null */
        .quad 0                         /* 0x08: unused */
        .quad 0x00CF9B000000FFFF        /* 0x10: code, 32-bit, execute/read */
        .quad 0x00CF93000000FFFF        /* 0x18: data, read/write */
ResetVectorGdtEnd:

        .globl ResetVectorGdtDescriptor
ResetVectorGdtDescriptor:
        .word ResetVectorGdtEnd - ResetVectorGdt - 1
        .long ResetVectorGdt

        .code32
ResetVectorProtected:
        movw $DATA_SELECTOR, %ax
        movw %ax, %ds
        movw %ax, %es
        movw %ax, %fs
        movw %ax, %gs
        movw %ax, %ss
        movl $(PEI_TEMP_RAM_BASE + PEI_TEMP_RAM_SIZE), %esp
        xorl %ebp, %ebp

        /* SSE, as platform firmware turns it on, for the block moves: only where
         * CPUID exists (EFLAGS.ID can be toggled) and leaf 1 reports both FXSR and
         * SSE. Elsewhere the block moves find CR4.OSFXSR clear and keep to MMX. */
        pushfl
        popl %eax
        movl %eax, %ecx
        xorl $PROCESSOR_EFLAGS_ID, %eax
        pushl %eax
        popfl
        pushfl
        popl %eax
        pushl %ecx
        popfl
        xorl %ecx, %eax
        testl $PROCESSOR_EFLAGS_ID, %eax
        jz 2f
        movl $1, %eax
        cpuid
        andl $(PROCESSOR_CPUID_1_EDX_FXSR | PROCESSOR_CPUID_1_EDX_SSE), %edx
        cmpl $(PROCESSOR_CPUID_1_EDX_FXSR | PROCESSOR_CPUID_1_EDX_SSE), %edx
        jne 2f
        movl %cr0, %eax
        andl $~PROCESSOR_CR0_EM, %eax
        orl $PROCESSOR_CR0_MP, %eax
        movl %eax, %cr0
        movl %cr4, %eax
        orl $(PROCESSOR_CR4_OSFXSR | PROCESSOR_CR4_OSXMMEXCPT), %eax
        movl %eax, %cr4
2:      call ResetVectorMain
1:      cli
        hlt
        jmp 1b

/* The 16 bytes at 0xFFFFFFF0. */
        .section .resetvector, "ax"
        .code16
        .globl ResetVectorEntry
ResetVectorEntry:
        jmp ResetVectorReal
        .balign 16, 0xF4

        .section .note.GNU-stack, "", @progbits

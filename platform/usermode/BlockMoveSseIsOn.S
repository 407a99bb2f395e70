// BOOLEAN BlockMoveSseIsOn(VOID)
// Whether the SSE block moves may run: CR4.OSFXSR, which the reset vector sets
// where the processor has SSE. Reading CR4 costs a few cycles, where CPUID would
// cost far more (and a VM exit under a hypervisor) on every move. Ring 0 only:
// the simulator and the benchmark, in user mode, link with
// --wrap=BlockMoveSseIsOn (sim/UserModeWrap.cc), so this file stands alone for
// the wrap to take every call from the other files.
#include "platform/usermode/ProcessorSse.h"

        .section .text.BlockMoveSseIsOn, "ax", @progbits
        .globl  BlockMoveSseIsOn
        .type   BlockMoveSseIsOn, @function
        .p2align 4
BlockMoveSseIsOn:
        movl    %cr4, %eax
        andl    $PROCESSOR_CR4_OSFXSR, %eax
        setnz   %al
        movzbl  %al, %eax
        ret
        .size   BlockMoveSseIsOn, . - BlockMoveSseIsOn

        .section .note.GNU-stack, "", @progbits

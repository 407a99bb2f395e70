// VOID AsmCpuid(UINT32 Leaf, CPUID_RESULT *Result)
// In assembly so that every general register, EAX to EDX included, comes back as
// the caller left it; callers see the processor's answer only through Result.
// ECX is not loaded: no sub-leaf is asked for.

        .section .text.AsmCpuid, "ax", @progbits
        .globl  AsmCpuid
        .type   AsmCpuid, @function
        .p2align 4
AsmCpuid:
        pushl   %eax
        pushl   %ebx
        pushl   %ecx
        pushl   %edx
        pushl   %esi
        movl    24(%esp), %eax          // Leaf, above five saved registers and the return address
        cpuid
        movl    28(%esp), %esi          // Result
        testl   %esi, %esi
        jz      1f
        movl    %eax, 0(%esi)
        movl    %ebx, 4(%esi)
        movl    %ecx, 8(%esi)
        movl    %edx, 12(%esi)
1:      popl    %esi
        popl    %edx
        popl    %ecx
        popl    %ebx
        popl    %eax
        ret
        .size   AsmCpuid, . - AsmCpuid

        .section .note.GNU-stack, "", @progbits

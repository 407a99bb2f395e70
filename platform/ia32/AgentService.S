// UINT32 AgentServiceCall(UINT32 Function, UINT32 A1, ..., UINT32 A5)
//
// At the INT the stack holds the return address, then Function and A1..A5: the
// agent reads them at the saved ESP + 4 ... + 24 and leaves its result in EAX.
        .section .text.AgentServiceCall, "ax", @progbits
        .globl  AgentServiceCall
        .type   AgentServiceCall, @function
        .p2align 4
AgentServiceCall:
        int     $0x21
        ret
        .size   AgentServiceCall, . - AgentServiceCall

        .section .note.GNU-stack, "", @progbits

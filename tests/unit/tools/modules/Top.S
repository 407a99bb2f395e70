/* A volume-top module like the board's reset vector: real-mode code linked at the
 * end of the 4 GiB space, the reset vector jumping back into it. */
        .section .text.top, "ax"
        .code16
TopLoop:
        hlt
        jmp     TopLoop

        .section .resetvector, "ax"
        .globl  TopVector
TopVector:
        jmp     TopLoop
        .fill   16 - (. - TopVector), 1, 0x90

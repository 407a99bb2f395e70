/* A volume-top module that is a whole firmware for the runner's test: from the
 * reset vector it says "hello" on COM1, echoes what it receives until a 'q', and
 * ends the run through the isa-debug-exit port with 0x10. Real mode throughout;
 * QEMU's UART needs no set-up to move bytes. Linked by Top.ld. */
        .section .text.top, "ax"
        .code16
HelloStart:
        movw    $0x3F8, %dx
        .irp    Char, 'h', 'e', 'l', 'l', 'o', '\n'
        movb    $\Char, %al
        outb    %al, %dx
        .endr
HelloEcho:
        movw    $0x3FD, %dx             /* line status: bit 0, data ready */
1:      inb     %dx, %al
        testb   $1, %al
        jz      1b
        movw    $0x3F8, %dx
        inb     %dx, %al
        outb    %al, %dx
        cmpb    $'q', %al
        jne     HelloEcho
        movl    $0x10, %eax
        outl    %eax, $0xF4
2:      hlt
        jmp     2b

        .section .resetvector, "ax"
        .globl  TopVector
TopVector:
        jmp     HelloStart
        .fill   16 - (. - TopVector), 1, 0x90

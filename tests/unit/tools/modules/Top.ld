/* Linked where it runs: ends at 4 GiB, the marker's 8 bytes at 0xFFFFFF80 left
 * as zeros, the reset vector at 0xFFFFFFF0. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(TopVector)
SECTIONS
{
  .text 0xFFFFFF04 : {
    *(.text.top)
    . = 0xFFFFFF80 - 0xFFFFFF04;
    QUAD(0)
    . = 0xFFFFFFF0 - 0xFFFFFF04;
    KEEP(*(.resetvector))
  } =0
}

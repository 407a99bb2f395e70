/* Every module of the image: linked at address 0 and rebased by the image builder
 * to where it executes in place. The first 0x400 bytes are left for the TE and
 * section headers that the builder puts in front of the code. Everything the
 * module keeps is read-only; .data and .bss must stay empty, since the flash
 * cannot be written. The dynamic sections come last: the builder reads the
 * relocations from them and leaves them out of the image. */
SECTIONS
{
  . = 0x400;
  .text : { *(.text.entry) *(.text .text.*) }
  .rodata : { *(.rodata .rodata.*) *(.data.rel.ro .data.rel.ro.*) *(.got) *(.got.plt) }
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  /* Kept through --gc-sections so that the image builder sees, and refuses, any
   * static constructor: nothing would ever run it. */
  .init_array : { KEEP(*(.init_array .init_array.* .ctors .ctors.*)) }
  .rel.dyn : { *(.rel.dyn) *(.rel.*) }
  .dynamic : { *(.dynamic) }
  .dynsym : { *(.dynsym) }
  .dynstr : { *(.dynstr) }
  .hash : { *(.hash) }
  .gnu.hash : { *(.gnu.hash) }
  /DISCARD/ : { *(.note .note.*) *(.comment) *(.eh_frame .eh_frame_hdr) *(.interp) }
}

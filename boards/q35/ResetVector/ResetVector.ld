/* The reset-vector module, linked where it runs: the last 4 KiB of the flash
 * part, which the image builder copies into the boot volume's top file. The 16-bit
 * code must lie in the top 64 KiB, where CS reaches after reset.
 *
 * Fixed addresses above the code: the 8-byte debug-unlock marker at 0xFFFFFF80
 * (the image builder writes it) and the 16-byte reset vector at 0xFFFFFFF0. One
 * output section covers everything, so the module is one block of bytes.
 */
OUTPUT_FORMAT("elf32-i386")
ENTRY(ResetVectorEntry)

RESET_VECTOR_BASE = 0xFFFFF000;
RESET_VECTOR_UNLOCK_MARKER = 0xFFFFFF80;
RESET_VECTOR_ENTRY = 0xFFFFFFF0;

SECTIONS
{
  .text RESET_VECTOR_BASE : {
    *(.text.reset16)
    *(.text .text.*)
    *(.rodata .rodata.*)
    ResetVectorCodeEnd = ABSOLUTE(.);
    . = RESET_VECTOR_UNLOCK_MARKER - RESET_VECTOR_BASE;
    QUAD(0)
    . = RESET_VECTOR_ENTRY - RESET_VECTOR_BASE;
    KEEP(*(.resetvector))
  } =0
  ResetVectorGdtDescriptorOffset = ResetVectorGdtDescriptor - 0xFFFF0000;

  /* The flash cannot be written: the module may have no data. */
  .data : { *(.data .data.*) }
  .bss : { *(.bss .bss.*) *(COMMON) }
  /DISCARD/ : { *(.note .note.*) *(.comment) *(.eh_frame .eh_frame_hdr) *(.interp) }
}

ASSERT(ResetVectorCodeEnd <= RESET_VECTOR_UNLOCK_MARKER, "reset-vector code runs into the unlock marker")
ASSERT(SIZEOF(.text) == 0x100000000 - RESET_VECTOR_BASE, "the reset-vector module must end at 4 GiB")
ASSERT(SIZEOF(.data) == 0 && SIZEOF(.bss) == 0, "the reset-vector module has writable data")

/* The whole program is linked to run in internal work RAM; start.S copies it there. */
ENTRY(_start)
SECTIONS
{
  . = 0x03000000;
  .image : {
    KEEP(*(.header))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    . = ALIGN(4);
  }
  __program_size = SIZEOF(.image);
  .bss (NOLOAD) : { *(.bss .bss.* COMMON) }
  /DISCARD/ : { *(.ARM.exidx*) *(.ARM.attributes) *(.comment) }
}

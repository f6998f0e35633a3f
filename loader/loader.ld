/* Every address of the loader image. The image is loaded at 0x02000000 and
   started at its first byte: stub, banner palette, banner tiles, then the
   resident part, which the stub copies to 0x03000000 with one 16 KB DMA. */
OUTPUT_FORMAT("elf32-littlearm")
OUTPUT_ARCH(arm)
ENTRY(_start)

MEMORY
{
  EWRAM (rwx) : ORIGIN = 0x02000000, LENGTH = 256K
  IWRAM (rwx) : ORIGIN = 0x03000000, LENGTH = 0x5400
  STATE (rw)  : ORIGIN = 0x03005400, LENGTH = 0x2B00
}

SECTIONS
{
  .stub 0x02000000 :
  {
    KEEP(*(.stub.start))
    KEEP(*(.stub*))
    . = ALIGN(4);
  } > EWRAM

  .banner :
  {
    __banner_palette = .;
    KEEP(*(.banner.palette))
    __banner_tiles = .;
    KEEP(*(.banner.tiles))
    __banner_tiles_end = .;
    . = ALIGN(4);
  } > EWRAM

  /* Zero-initialised data rides along as image bytes: the DMA copies whatever
     follows the image in RAM, so nothing here may rely on cleared memory. */
  .resident 0x03000000 : AT(LOADADDR(.banner) + SIZEOF(.banner))
  {
    __resident_start = .;
    KEEP(*(.resident.start))
    *(.text .text.*)
    *(.rodata .rodata.*)
    *(.data .data.*)
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(4);
    __resident_end = .;
  } > IWRAM

  __resident_load = LOADADDR(.resident);
  __resident_size = __resident_end - __resident_start;
  __banner_tiles_words = (__banner_tiles_end - __banner_tiles) / 4;
  __image_end = __resident_load + __resident_size;

  .state 0x03005400 (NOLOAD) :
  {
    KEEP(*(.state))
    *(.state.*)
  } > STATE

  /DISCARD/ :
  {
    *(.ARM.exidx*) *(.ARM.extab*) *(.init_array*) *(.fini_array*)
    *(.comment) *(.note*)
  }
}

ASSERT(SIZEOF(.banner) == 512 + 261 * 64, "banner must be 512 palette bytes and 261 tiles of 64 bytes")
ASSERT(__resident_size <= 16384, "resident part exceeds the 16 KB copied by the start-up DMA")
ASSERT(__resident_end <= 0x03005400, "resident part overlaps the state variables at 0x03005400")

@ Start of the stand-in emulator image. It runs where it was loaded (work
@ RAM after a RAM load, cartridge space after a flash write), so this part
@ is position independent: it copies the program to internal work RAM,
@ where it is linked, and calls it with the image's load address and size.

  .section .header, "ax"
  .arm
  .global _start
_start:
  b     entry
  .space 0xC0 - 4            @ cartridge header: title and code are set when the sample data is made

entry:                       @ 0xC0
  b     copy
image_size:                  @ 0xC4: the image file's size, set when the sample data is made
  .word 0

copy:                        @ 0xC8
  sub   r4, pc, #0xD0        @ r4 = load address (pc reads 8 ahead)
  ldr   r5, [r4, #0xC4]
  mov   r0, #0x03000000
  add   sp, r0, #0x7F00
  ldr   r6, =__program_size
  mov   r1, r4
1:
  ldr   r3, [r1], #4
  str   r3, [r0], #4
  subs  r6, r6, #4
  bgt   1b
  mov   r0, r4
  mov   r1, r5
  ldr   r2, =StandInMain
  bx    r2
  .ltorg

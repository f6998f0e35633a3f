@ void SoftReset(uint32_t bootFlag): never returns. The BIOS reads the flag
@ byte to choose between the image in work RAM (non-zero) and the cartridge.
        .syntax unified
        .arm
        .section .text.soft_reset, "ax", %progbits
        .global _ZN6zorbly6loader9SoftResetEm
        .type   _ZN6zorbly6loader9SoftResetEm, %function
_ZN6zorbly6loader9SoftResetEm:
        mov     r1, #0x03000000
        add     r1, r1, #0x7F00
        strb    r0, [r1, #0xFA]                 @ boot flag at 0x03007FFA
        mov     sp, r1                          @ 0x03007F00
        swi     0x000000
1:      b       1b

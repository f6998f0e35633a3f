@ The CRC-32 inner loop of BlockCrc, one table lookup per byte.
@ Each half burst is one 4-word LDM, so the cartridge bus sees one
@ non-sequential access and seven sequential ones per 16 bytes. Per byte: AND, LDR from the
@ table in internal RAM, EOR with the shifted register.
        .syntax unified
        .arm

        .macro crc_byte
        and     ip, r0, #0xFF
        ldr     ip, [r3, ip, lsl #2]
        eor     r0, ip, r0, lsr #8
        .endm

        .macro crc_word reg
        eor     r0, r0, \reg
        crc_byte
        crc_byte
        crc_byte
        crc_byte
        .endm

        .section .text.block_crc_bursts, "ax", %progbits

@ uint32_t CrcBursts(uint32_t crc, const uint32_t* words, uint32_t bursts, const uint32_t* table)
@ crc is the running register (not complemented); returns it updated.
        .global _ZN6zorbly6loader9CrcBurstsEmPKmmS2_
        .type   _ZN6zorbly6loader9CrcBurstsEmPKmmS2_, %function
_ZN6zorbly6loader9CrcBurstsEmPKmmS2_:
        cmp     r2, #0
        bxeq    lr
        push    {r4-r7}
        mov     r2, r2, lsl #1                  @ half bursts
1:      ldmia   r1!, {r4-r7}
        crc_word r4
        crc_word r5
        crc_word r6
        crc_word r7
        subs    r2, r2, #1
        bne     1b
        pop     {r4-r7}
        bx      lr

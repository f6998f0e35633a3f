@ bool IsBlankRange(uint32_t offset, uint32_t bytes): whether every halfword of
@ cartridge space in [offset, offset + bytes) reads 0xFFFF. Bytes is a
@ multiple of 32: one 8-word LDM per 32 bytes, so the cartridge bus sees one
@ non-sequential access and fifteen sequential ones per burst.
        .syntax unified
        .arm
        .section .text.flash_blank_check, "ax", %progbits
        .global _ZN6zorbly6loader12IsBlankRangeEmm
_ZN6zorbly6loader12IsBlankRangeEmm:
        push    {r4-r10}
        add     r0, r0, #0x08000000
        mvn     ip, #0
1:      subs    r1, r1, #32
        blo     2f
        ldmia   r0!, {r2-r9}
        and     r10, r2, r3
        and     r10, r10, r4
        and     r10, r10, r5
        and     r10, r10, r6
        and     r10, r10, r7
        and     r10, r10, r8
        and     r10, r10, r9
        and     ip, ip, r10
        b       1b
2:      cmn     ip, #1
        moveq   r0, #1
        movne   r0, #0
        pop     {r4-r10}
        bx      lr

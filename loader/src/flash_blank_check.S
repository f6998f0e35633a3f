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

@ void CopyWordsToCart(volatile uint32_t* to, const uint32_t* from, uint32_t words)
@ Writes a flash chip's buffer or page from work RAM: four words per LDM and
@ STM, so each 32-bit store reaches the cartridge as two 16-bit writes in
@ order, the second one a sequential access.
        .section .text.copy_words_to_cart, "ax", %progbits
        .global _ZN6zorbly6loader15CopyWordsToCartEPVmPKmm
_ZN6zorbly6loader15CopyWordsToCartEPVmPKmm:
        push    {r4-r6}
1:      subs    r2, r2, #4
        ldmiahs r1!, {r3-r6}
        stmiahs r0!, {r3-r6}
        bhi     1b
        beq     3f
        adds    r2, r2, #4
        beq     3f
2:      ldr     r3, [r1], #4
        str     r3, [r0], #4
        subs    r2, r2, #1
        bne     2b
3:      pop     {r4-r6}
        bx      lr

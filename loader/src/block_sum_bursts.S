@ The inner loop of BlockSum: two running 32-bit sums over words, A of the
@ words and B of the successive values of A. Each burst is one 8-word LDM,
@ so the cartridge bus sees one non-sequential access and fifteen
@ sequential ones per 32 bytes, and each word costs two ADDs.
        .syntax unified
        .arm

        .macro sum_word reg
        add     r0, r0, \reg
        add     r3, r3, r0
        .endm

        .section .text.block_sum_bursts, "ax", %progbits

@ uint64_t SumWords(uint32_t a, const uint32_t* words, uint32_t count, uint32_t b)
@ Returns A in the low word and B in the high word.
        .global _ZN6zorbly6loader8SumWordsEmPKmmm
        .type   _ZN6zorbly6loader8SumWordsEmPKmmm, %function
_ZN6zorbly6loader8SumWordsEmPKmmm:
        push    {r4-r11}
1:      subs    r2, r2, #8
        blo     2f
        ldmia   r1!, {r4-r11}
        sum_word r4
        sum_word r5
        sum_word r6
        sum_word r7
        sum_word r8
        sum_word r9
        sum_word r10
        sum_word r11
        b       1b
2:      adds    r2, r2, #8
        beq     4f
3:      ldr     r4, [r1], #4
        sum_word r4
        subs    r2, r2, #1
        bne     3b
4:      mov     r1, r3
        pop     {r4-r11}
        bx      lr

@ Flash write buffers and pages filled from the work-RAM ring while the link
@ keeps going: before each burst of four words the loader looks at timer 0
@ and, if the burst could outlast the armed word, takes the word first.
        .syntax unified
        .arm

        .equ LS_ARMED, 8                        @ struct LinkStream
        .equ LS_BURST_UNTIL, 16
        .equ TM0CNT_L, 0x00                     @ from 0x04000100

        .section .text.flash_buffer_write, "ax", %progbits

@ void CopyWordsToCartLinked(volatile uint32_t* to, const uint32_t* from,
@                            uint32_t words, LinkStream& link)
@ Writes a flash chip's buffer or page from work RAM, four words per LDM
@ and STM (each 32-bit store reaches the cartridge as two 16-bit writes in
@ order), and takes the armed word before any burst that could outlast it.
        .global _ZN6zorbly6loader21CopyWordsToCartLinkedEPVmPKmmRNS0_10LinkStreamE
        .type   _ZN6zorbly6loader21CopyWordsToCartLinkedEPVmPKmmRNS0_10LinkStreamE, %function
_ZN6zorbly6loader21CopyWordsToCartLinkedEPVmPKmmRNS0_10LinkStreamE:
        push    {r4-r10, lr}
        mov     r9, r3
        mov     r10, #0x04000000
        add     r10, r10, #0x100
        ldr     r7, [r9, #LS_ARMED]
        ldr     r8, [r9, #LS_BURST_UNTIL]
1:      subs    r2, r2, #4
        blo     4f
        cmp     r7, #0
        beq     3f
        ldrh    r3, [r10, #TM0CNT_L]
        sub     r3, r3, r8
        movs    r3, r3, lsl #16                 @ negative: still before the limit
        bmi     3f
        push    {r0-r2}
        mov     r0, r9
        bl      _ZN6zorbly6loader10StreamTakeERNS0_10LinkStreamE
        pop     {r0-r2}
        ldr     r7, [r9, #LS_ARMED]
        ldr     r8, [r9, #LS_BURST_UNTIL]
3:      ldmia   r1!, {r3-r6}
        stmia   r0!, {r3-r6}
        b       1b
4:      adds    r2, r2, #4
        beq     6f
5:      ldr     r3, [r1], #4
        str     r3, [r0], #4
        subs    r2, r2, #1
        bne     5b
6:      pop     {r4-r10, pc}


@ void WriteBufferPair(volatile uint16_t* at, const uint32_t* from,
@                      uint32_t words, LinkStream& link)
@ A write buffer program on a pair of chips side by side (even halfwords on
@ one, odd on the other): 0xE8 to each until it reports its buffer free (it
@ answers with its status right away and takes the next write as the
@ count), the count of words less one, the data, each chip's confirm 0xD0.
        .global _ZN6zorbly6loader15WriteBufferPairEPVtPKmmRNS0_10LinkStreamE
        .type   _ZN6zorbly6loader15WriteBufferPairEPVtPKmmRNS0_10LinkStreamE, %function
_ZN6zorbly6loader15WriteBufferPairEPVtPKmmRNS0_10LinkStreamE:
        push    {r4-r6, lr}
        mov     r5, r3
        add     r6, r0, r2, lsl #2
        bl      TakeIfLate
        mov     ip, #0xE8
1:      strh    ip, [r0]
        ldrh    lr, [r0]
        tst     lr, #0x80
        beq     1b
2:      strh    ip, [r0, #2]
        ldrh    lr, [r0, #2]
        tst     lr, #0x80
        beq     2b
        sub     ip, r2, #1
        strh    ip, [r0]
        strh    ip, [r0, #2]
        bl      _ZN6zorbly6loader21CopyWordsToCartLinkedEPVmPKmmRNS0_10LinkStreamE
        mov     ip, #0xD0
        strh    ip, [r6, #-4]
        strh    ip, [r6, #-2]
        bl      TakeIfLate
        pop     {r4-r6, pc}

@ Takes the armed word if a burst could no longer start before it ends
@ (r5 = link). Before a buffer's commands, since the chip takes them in
@ one go; after its confirm, since what follows in the caller could outlast
@ the word too. Keeps r0-r3 (the arguments of what comes next).
TakeIfLate:
        push    {r0-r3, lr}
        ldr     r1, [r5, #LS_ARMED]
        cmp     r1, #0
        beq     1f
        mov     r2, #0x04000000
        add     r2, r2, #0x100
        ldrh    r1, [r2, #TM0CNT_L]
        ldr     r2, [r5, #LS_BURST_UNTIL]
        sub     r1, r1, r2
        movs    r1, r1, lsl #16
        bmi     1f
        mov     r0, r5
        bl      _ZN6zorbly6loader10StreamTakeERNS0_10LinkStreamE
1:      pop     {r0-r3, pc}

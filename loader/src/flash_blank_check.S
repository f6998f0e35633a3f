@ Blank checks of cartridge space: one 8-word LDM per 32 bytes, so the
@ cartridge bus sees one non-sequential access and fifteen sequential ones
@ per burst.
        .syntax unified
        .arm
        .section .text.flash_blank_check, "ax", %progbits

@ bool IsBlankRangeLinked(uint32_t offset, uint32_t bytes, LinkStream& link):
@ whether every halfword in [offset, offset + bytes) reads 0xFFFF (bytes a
@ multiple of 32), while a stream comes in: before each burst the loader
@ looks at timer 0 and, if the burst could outlast the armed word, takes
@ the word first. Stops at the first burst that is not blank.
        .equ LS_ARMED, 8                        @ struct LinkStream
        .equ LS_BURST_UNTIL, 16
        .global _ZN6zorbly6loader18IsBlankRangeLinkedEmmRNS0_10LinkStreamE
        .type   _ZN6zorbly6loader18IsBlankRangeLinkedEmmRNS0_10LinkStreamE, %function
_ZN6zorbly6loader18IsBlankRangeLinkedEmmRNS0_10LinkStreamE:
        push    {r4-r11, lr}
        add     r0, r0, #0x08000000
        mov     r9, r2
        mov     r10, #0x04000000
        add     r10, r10, #0x100
        mvn     ip, #0
1:      subs    r1, r1, #32
        blo     2f
        ldr     r2, [r9, #LS_ARMED]
        cmp     r2, #0
        beq     3f
        ldrh    r2, [r10]                       @ TM0CNT_L
        ldr     r3, [r9, #LS_BURST_UNTIL]
        sub     r2, r2, r3
        movs    r2, r2, lsl #16                 @ negative: still before the limit
        bmi     3f
        push    {r0, r1, ip}
        mov     r0, r9
        bl      _ZN6zorbly6loader10StreamTakeERNS0_10LinkStreamE
        pop     {r0, r1, ip}
3:      ldmia   r0!, {r2-r8, r11}
        and     r2, r2, r3
        and     r4, r4, r5
        and     r6, r6, r7
        and     r8, r8, r11
        and     r2, r2, r4
        and     r6, r6, r8
        and     ip, ip, r2
        and     ip, ip, r6
        cmn     ip, #1
        beq     1b
2:      cmn     ip, #1
        moveq   r0, #1
        movne   r0, #0
        pop     {r4-r11, pc}

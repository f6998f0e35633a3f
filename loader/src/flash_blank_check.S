@ Blank checks of cartridge space: one 8-word LDM per 32 bytes, so the
@ cartridge bus sees one non-sequential access and fifteen sequential ones
@ per burst.
        .syntax unified
        .arm
        .section .text.flash_blank_check, "ax", %progbits

@ bool IsBlankRangeLinked(uint32_t offset, uint32_t bytes, LinkStream& link,
@                         uint32_t take):
@ whether every halfword in [offset, offset + bytes) reads 0xFFFF (bytes a
@ multiple of 128), while a stream comes in. With take = kTakeOnTime (the
@ link sets the pace), before each group of four bursts the loader looks at
@ timer 0 and, if the group could outlast the armed word, takes the word
@ first; with kTakeArrived it takes only a word that is already in; with
@ kTakeNone (the chips set the pace and the ring holds plenty) it leaves
@ the link alone, as every moment here keeps the chips idle. Stops at the
@ first group that is not blank.
        .equ LS_ARMED, 8                        @ struct LinkStream
        .equ LS_BURST_UNTIL, 16
        .equ SIOCNT, 0x28                       @ from 0x04000100
        .equ GROUP_EXTRA, 125                   @ how much longer a group runs than a buffer burst
        .global _ZN6zorbly6loader18IsBlankRangeLinkedEmmRNS0_10LinkStreamEm
        .type   _ZN6zorbly6loader18IsBlankRangeLinkedEmmRNS0_10LinkStreamEm, %function
_ZN6zorbly6loader18IsBlankRangeLinkedEmmRNS0_10LinkStreamEm:
        push    {r4-r11, lr}
        add     r0, r0, #0x08000000
        mov     r9, r2
        mov     lr, r3
        mov     r10, #0x04000000
        add     r10, r10, #0x100
1:      subs    r1, r1, #128
        blo     2f
        ldr     r2, [r9, #LS_ARMED]
        cmp     r2, #0
        beq     3f
        cmp     lr, #1
        bhi     4f
        blo     3f
        ldrh    r2, [r10, #SIOCNT]              @ a word that is in
        tst     r2, #0x80
        bne     3f
        b       5f
4:      ldrh    r2, [r10]                       @ TM0CNT_L
        ldr     r3, [r9, #LS_BURST_UNTIL]
        sub     r3, r3, #GROUP_EXTRA
        sub     r2, r2, r3
        movs    r2, r2, lsl #16                 @ negative: still before the limit
        bmi     3f
5:      push    {r0, r1, lr}
        mov     r0, r9
        bl      _ZN6zorbly6loader10StreamTakeERNS0_10LinkStreamE
        pop     {r0, r1, lr}
3:      mvn     ip, #0
        .rept 4
        ldmia   r0!, {r2-r8, r11}
        and     ip, ip, r2
        and     ip, ip, r3
        and     ip, ip, r4
        and     ip, ip, r5
        and     ip, ip, r6
        and     ip, ip, r7
        and     ip, ip, r8
        and     ip, ip, r11
        .endr
        cmn     ip, #1
        beq     1b
        mov     r0, #0
        b       3f
2:      mov     r0, #1
3:      pop     {r4-r11, lr}
        bx      lr                              @ callers in Thumb too

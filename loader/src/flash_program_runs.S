@ Steady-state program runs of the chip sets that the link outpaces or
@ nearly does: unit after unit from the work-RAM ring, each started the
@ moment the chip reports the last one done. Everything else (the next
@ unit's data, its address, the words that came in, the ring's limit) is
@ done while the chip is busy, so between two programs there is only the
@ poll that sees the end and the next program's command cycles.
@
@ Each run takes a struct ProgramRun (flash_program_runs.h) and the link
@ stream, starts units while they lie before run.end and their data and
@ the 128 words after them are in (waiting for words if need be), and
@ returns with the last unit still running: run.next is the first unit not
@ started, run.busyAt where the last one is polled, run.busyValue what it
@ programs. No program is running when a run is called.
        .syntax unified
        .arm
#include "spread.inc"

        .equ RUN_NEXT, 0                        @ struct ProgramRun
        .equ RUN_END, 4
        .equ RUN_BASE, 8
        .equ RUN_TOTAL, 12
        .equ RUN_BUSY_AT, 16
        .equ RUN_BUSY_VALUE, 20

        .equ LS_RECEIVED, 0                     @ struct LinkStream
        .equ LS_ARM_LIMIT, 4
        .equ LS_ARMED, 8

        .equ LEAD_WORDS, 128                    @ taken ahead of the unit being started
        .equ RING_WORDS, 0x10000

        .section .text.flash_program_runs, "ax", %progbits

@ r0 = the words the unit at r6 needs, r0 being its halfwords + 1 on entry:
@ its own and the lead after them, or all there are (r4 = run).
        .macro words_needed
        add     r0, r6, r0
        mov     r0, r0, lsr #1
        add     r0, r0, #LEAD_WORDS
        ldr     r1, [r4, #RUN_TOTAL]
        cmp     r0, r1
        movhi   r0, r1
        .endm

@ Waits, taking words, until the unit at r6 of \halfwords has its words and
@ the lead after them in, or all there are; inline where a loop has no
@ cycles to spare.
        .macro await_words halfwords, inline=0
        mov     r0, #(\halfwords + 1)
        .if \inline
        words_needed
        ldr     r1, [r5, #LS_RECEIVED]
        cmp     r1, r0
        bllo    WaitForWords
        .else
        bl      AwaitWords
        .endif
        .endm

@ r0 = the work-RAM address of halfword r6 in the ring of 64 K words.
        .macro ring_slot
        mov     r0, r6, lsl #15
        mov     r0, r0, lsr #14
        add     r0, r0, #0x02000000
        .endm

@ After the units before r6 have been started their ring slots are free:
@ the link may fill the ring up to 64 K words past the unfinished word.
        .macro arm_limit_body
        ldr     r1, [r4, #RUN_TOTAL]
        mov     r0, r6, lsr #1
        add     r0, r0, #RING_WORDS
        cmp     r0, r1
        movhi   r0, r1
        str     r0, [r5, #LS_ARM_LIMIT]
        .endm

        .macro raise_arm_limit inline=0
        .if \inline
        arm_limit_body
        .else
        bl      RaiseArmLimit
        .endif
        .endm

        .macro enter
        push    {r4-r11, lr}
        mov     r4, r0
        mov     r5, r1
        ldr     r6, [r4, #RUN_NEXT]
        ldr     r8, [r4, #RUN_BASE]
        mov     r10, #0                         @ nothing running yet
        .endm

        .macro leave
        str     r6, [r4, #RUN_NEXT]
        str     r10, [r4, #RUN_BUSY_AT]
        str     r7, [r4, #RUN_BUSY_VALUE]
        pop     {r4-r11, lr}
        bx      lr                              @ callers in Thumb too
        .endm

        .macro spread_poll
        bl      SpreadPoll
        .endm

@ void ProgramWords(ProgramRun& run, LinkStream& link)
@ One-chip parts with the word program 0x40: the chip answers every read
@ with its status once a program is under way. The setup command may go
@ to any address of the chip, so a halfword in the upper half of a word
@ gets it and its data in one 32-bit store (the lower half first).
        .global _ZN6zorbly6loader12ProgramWordsERNS0_10ProgramRunERNS0_10LinkStreamE
        .type   _ZN6zorbly6loader12ProgramWordsERNS0_10ProgramRunERNS0_10LinkStreamE, %function
_ZN6zorbly6loader12ProgramWordsERNS0_10ProgramRunERNS0_10LinkStreamE:
        enter
        mov     r9, #0
1:      ldr     r0, [r4, #RUN_END]
        cmp     r6, r0
        bhs     5f
        await_words 1
        cmp     r10, #0
        blne    ServeLink                       @ twice a program: the link outpaces the chip
        ring_slot
        ldrh    r7, [r0]
        add     r11, r8, r6, lsl #1
        mov     r3, #0x40
        cmp     r10, #0
        beq     7f
        spread_poll
        tst     r11, #2
        bne     6f
2:      ldrh    r0, [r10]
        tst     r0, #0x80
        beq     2b
        strh    r3, [r11]
        strh    r7, [r11]
4:      mov     r10, r11
        add     r6, r6, #1
        raise_arm_limit
        bl      ServeLink
        b       1b
6:      orr     r3, r3, r7, lsl #16
        sub     r2, r11, #2
61:     ldrh    r0, [r10]
        tst     r0, #0x80
        beq     61b
        str     r3, [r2]
        b       4b
7:      tst     r11, #2                         @ the first unit: nothing running
        orrne   r3, r3, r7, lsl #16
        strne   r3, [r11, #-2]
        strheq  r3, [r11]
        strheq  r7, [r11]
        b       4b
5:      leave

@ void ProgramWordsSequence(ProgramRun& run, LinkStream& link)
@ Command-sequence parts: two unlock cycles and 0xA0 before each halfword;
@ the halfword reads back as written once its program is over.
        .global _ZN6zorbly6loader20ProgramWordsSequenceERNS0_10ProgramRunERNS0_10LinkStreamE
        .type   _ZN6zorbly6loader20ProgramWordsSequenceERNS0_10ProgramRunERNS0_10LinkStreamE, %function
_ZN6zorbly6loader20ProgramWordsSequenceERNS0_10ProgramRunERNS0_10LinkStreamE:
        enter
        mov     r9, #0
1:      ldr     r0, [r4, #RUN_END]
        cmp     r6, r0
        bhs     5f
        await_words 1, 1
        cmp     r10, #0
        blne    ServeLink                       @ twice a program: the link outpaces the chip
        ring_slot
        ldrh    r2, [r0]
        add     r11, r8, r6, lsl #1
        cmp     r10, #0
        beq     3f
        spread_poll
3:      ldr     r1, =0x08000AAA
        ldr     r0, =0x08000554
        mov     r3, #0xAA
        mov     ip, #0x55
        mov     lr, #0xA0
        cmp     r10, #0
        beq     4f
2:      ldrh    r8, [r10]
        cmp     r8, r7
        bne     2b
4:      strh    r3, [r1]
        strh    ip, [r0]
        strh    lr, [r1]
        strh    r2, [r11]
        ldr     r8, [r4, #RUN_BASE]
        mov     r10, r11
        mov     r7, r2
        add     r6, r6, #1
        raise_arm_limit 1
        bl      ServeLink
        b       1b
5:      leave

@ void ProgramWordPairs(ProgramRun& run, LinkStream& link)
@ Chip pairs with the word program 0x40: one 32-bit store gives both chips
@ their command, the next their halfwords, and one 32-bit read both
@ statuses. run.next and run.base + 2 * run.next must be word-aligned.
        .global _ZN6zorbly6loader16ProgramWordPairsERNS0_10ProgramRunERNS0_10LinkStreamE
        .type   _ZN6zorbly6loader16ProgramWordPairsERNS0_10ProgramRunERNS0_10LinkStreamE, %function
_ZN6zorbly6loader16ProgramWordPairsERNS0_10ProgramRunERNS0_10LinkStreamE:
        enter
1:      ldr     r0, [r4, #RUN_END]
        add     r1, r6, #2
        cmp     r1, r0
        bhi     5f
        await_words 2
        ring_slot
        ldr     r7, [r0]
        add     r11, r8, r6, lsl #1
        mov     r3, #0x40
        orr     r3, r3, r3, lsl #16
        cmp     r10, #0
        beq     3f
2:      ldr     r0, [r10]
        and     r0, r0, r0, lsr #16
        tst     r0, #0x80
        beq     2b
3:      str     r3, [r11]
        str     r7, [r11]
        mov     r10, r11
        add     r6, r6, #2
        raise_arm_limit
        bl      ServeLink
        b       1b
5:      leave

@ void ProgramBuffers(ProgramRun& run, LinkStream& link)
@ One chip with a 16-halfword write buffer: 0xE8 until the chip reports
@ the buffer free (it answers with that status at once and takes the next
@ write as the count), the count less one, the data, the confirm 0xD0.
@ Each unit starts on a 16-halfword boundary of the chip, with its data
@ word-aligned in the ring; a unit across the ring's end ends the run.
@ The buffer's program takes many link words' time, so the link is served
@ while the chip is polled.
        .global _ZN6zorbly6loader14ProgramBuffersERNS0_10ProgramRunERNS0_10LinkStreamE
        .type   _ZN6zorbly6loader14ProgramBuffersERNS0_10ProgramRunERNS0_10LinkStreamE, %function
_ZN6zorbly6loader14ProgramBuffersERNS0_10ProgramRunERNS0_10LinkStreamE:
        enter
1:      ldr     r0, [r4, #RUN_END]
        add     r1, r6, #16
        cmp     r1, r0
        bhi     5f
        mov     r0, r6, lsl #15                 @ the unit's end past the ring's end?
        adds    r0, r0, #(32 << 14)
        bhi     5f
        await_words 16
        cmp     r10, #0
        beq     4f
        bl      ServeLink
        ldr     r0, [r5, #LS_ARMED]
        cmp     r0, #0
        beq     3f
        ldr     r9, =0x04000128                 @ SIOCNT
2:      ldrh    r0, [r10]
        tst     r0, #0x80
        bne     4f
        ldrh    r0, [r9]
        tst     r0, #0x80
        bne     2b
        bl      ServeLink                       @ a word is in
        ldr     r0, [r5, #LS_ARMED]
        cmp     r0, #0
        bne     2b
3:      ldrh    r0, [r10]                       @ nothing can come in before the next unit
        tst     r0, #0x80
        beq     3b
4:      str     r6, [r4, #RUN_NEXT]
        ring_slot
        add     r11, r8, r6, lsl #1
        ldmia   r0, {r0-r3, r7, r9, ip, lr}
        mov     r8, #0xE8
6:      strh    r8, [r11]
        ldrh    r6, [r11]
        tst     r6, #0x80
        beq     6b
        mov     r8, #0x0F
        strh    r8, [r11]
        stmia   r11, {r0-r3, r7, r9, ip, lr}
        mov     r8, #0xD0
        strh    r8, [r11, #30]
        add     r10, r11, #30
        ldr     r6, [r4, #RUN_NEXT]
        ldr     r8, [r4, #RUN_BASE]
        add     r6, r6, #16
        raise_arm_limit
        b       1b
5:      mov     r7, #0
        leave

@ The words the unit at r6 needs are in (r0 = its halfwords + 1, r4 = run,
@ r5 = link): its own and the lead after them, or all there are.
AwaitWords:
        words_needed
        ldr     r1, [r5, #LS_RECEIVED]
        cmp     r1, r0
        bxhs    lr
        @ fall through

@ Takes words until r0 of them are in (r5 = link), arming as needed.
WaitForWords:
        push    {r4, lr}
        mov     r4, r0
1:      ldr     r0, [r5, #LS_RECEIVED]
        cmp     r0, r4
        bhs     3f
        ldr     r1, [r5, #LS_ARMED]
        mov     r0, r5
        cmp     r1, #0
        bne     2f
        bl      _ZN6zorbly6loader9StreamArmERNS0_10LinkStreamE
        b       1b
2:      bl      _ZN6zorbly6loader10StreamTakeERNS0_10LinkStreamE
        b       1b
3:      pop     {r4, pc}

@ r6 = the first halfword not started, r4 = run, r5 = link.
RaiseArmLimit:
        arm_limit_body
        bx      lr

@ Before a poll for the end of an operation that takes a fixed time: a
@ delay of 9 - r9 cycles, r9 counting 0 to 9 once every two units, so the
@ polls meet the end after half a turn on average whatever the timing and
@ whichever of two alternating paths led to the poll.
SpreadPoll:
        tst     r6, #1
        addeq   r9, r9, #1
        cmp     r9, #10
        movhs   r9, #0
        rsb     r0, r9, #9
        add     pc, pc, r0, lsl #2
        nop                                     @ skipped: pc reads 8 ahead
        .rept 9
        nop
        .endr
        bx      lr

@ Takes the armed word if it is in, or arms for one if the ring has room
@ (r5 = link). Keeps r4-r11.
ServeLink:
        ldr     r0, [r5, #LS_ARMED]
        cmp     r0, #0
        beq     1f
        ldr     r1, =0x04000128                 @ SIOCNT
        ldrh    r1, [r1]
        tst     r1, #0x80
        bxne    lr
        mov     r0, r5
        b       _ZN6zorbly6loader10StreamTakeERNS0_10LinkStreamE
1:      ldr     r0, [r5, #LS_RECEIVED]
        ldr     r1, [r5, #LS_ARM_LIMIT]
        cmp     r0, r1
        bxhs    lr
        mov     r0, r5
        b       _ZN6zorbly6loader9StreamArmERNS0_10LinkStreamE

        .ltorg

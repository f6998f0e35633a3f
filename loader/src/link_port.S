@ Link-port word transfers; the console is the Normal-mode 32-bit slave.
@ Writing 0x1000 to SIOCNT pulls SO low (ready), 0x1088 arms the transfer, and
@ bit 7 clears once the master has clocked the word. The data register is
@ always moved as two 16-bit halves, and so is memory in the runs, so a run
@ can read or write any 16-bit bus (cartridge space included).
        .syntax unified
        .arm
#include "spread.inc"

        .equ SIODATA32_L, 0x20                  @ offsets from 0x04000100
        .equ SIODATA32_H, 0x22
        .equ SIOCNT, 0x28
        .equ RCNT, 0x34
        .equ TM0CNT_L, 0x00

        .macro io_base reg
        mov     \reg, #0x04000000
        add     \reg, \reg, #0x100
        .endm

@ One transfer (r3 = io_base): SO low, arm, wait until the master clocked it.
        .macro transfer ready, armed, scratch
        strh    \ready, [r3, #SIOCNT]
        strh    \armed, [r3, #SIOCNT]
9:      ldrh    \scratch, [r3, #SIOCNT]
        tst     \scratch, #0x80
        bne     9b
        .endm


        .section .text.link_port, "ax", %progbits

@ void PrepareLinkPort()
        .global _ZN6zorbly6loader15PrepareLinkPortEv
        .type   _ZN6zorbly6loader15PrepareLinkPortEv, %function
_ZN6zorbly6loader15PrepareLinkPortEv:
        io_base r3
        ldr     r0, =0xAAAA                     @ the master's first word back: 0x5555AAAA
        strh    r0, [r3, #SIODATA32_L]
        ldr     r0, =0x5555
        strh    r0, [r3, #SIODATA32_H]
        mov     r0, #0
        strh    r0, [r3, #RCNT]
        ldr     r0, =0x1008                     @ Normal 32-bit, external clock, SO high
        strh    r0, [r3, #SIOCNT]
        bx      lr

@ void SendWord(uint32_t word)
        .global _ZN6zorbly6loader8SendWordEm
        .type   _ZN6zorbly6loader8SendWordEm, %function
_ZN6zorbly6loader8SendWordEm:
        io_base r3
        strh    r0, [r3, #SIODATA32_L]
        mov     r0, r0, lsr #16
        strh    r0, [r3, #SIODATA32_H]
        mov     r1, #0x1000
        add     ip, r1, #0x88
        transfer r1, ip, r2
        bx      lr

@ void ReceiveWords(uint32_t* words, uint32_t count)
@ The hot path of RAM loads and memory writes. The slave is armed again as
@ soon as a word is out of SIODATA32 (one 32-bit read), and the word is
@ stored while the next one shifts in: from the end of a transfer to the
@ next arming it takes the poll's exit, one load and two stores.
@ A poll turn is 7 cycles. On a link whose word takes a fixed number of
@ cycles every poll would meet the word's end at the same point of its turn,
@ possibly the worst one; a delay of 0 to 7 cycles that changes from word
@ to word (while the word shifts) spreads the meeting points, so the wait
@ after a word's end averages about half a turn whatever the link's timing.
@ Stores the word in r4 at r0 onward: two 16-bit writes, or with r5 set
@ four 8-bit ones for the backup bus.
        .macro store_word
        cmp     r5, #0
        strhne  r4, [r0], #2
        movne   r4, r4, lsr #16
        strhne  r4, [r0], #2
        bne     8f
        .rept 3
        strb    r4, [r0], #1
        mov     r4, r4, lsr #8
        .endr
        strb    r4, [r0], #1
8:
        .endm

        .global _ZN6zorbly6loader12ReceiveWordsEPmm
        .type   _ZN6zorbly6loader12ReceiveWordsEPmm, %function
_ZN6zorbly6loader12ReceiveWordsEPmm:
        push    {r4, r5}
        mov     r5, #1
        b       ReceiveRun

@ void ReceiveWordsAsBytes(volatile uint8_t* to, uint32_t count)
@ The same for the 8-bit backup bus: each word stored as four bytes.
        .global _ZN6zorbly6loader19ReceiveWordsAsBytesEPVhm
        .type   _ZN6zorbly6loader19ReceiveWordsAsBytesEPVhm, %function
_ZN6zorbly6loader19ReceiveWordsAsBytesEPVhm:
        push    {r4, r5}
        mov     r5, #0
ReceiveRun:
        cmp     r1, #0
        beq     3f
        io_base r3
        mov     r2, #0x1000
        add     ip, r2, #0x88
        strh    r2, [r3, #SIOCNT]
        strh    ip, [r3, #SIOCNT]
        subs    r1, r1, #1
        beq     2f
1:      ldrh    r4, [r3, #SIOCNT]               @ every word but the last
        tst     r4, #0x80
        bne     1b
        ldr     r4, [r3, #SIODATA32_L]
        strh    r2, [r3, #SIOCNT]
        strh    ip, [r3, #SIOCNT]
        store_word
        and     r4, r1, #7
        spread  r4
        subs    r1, r1, #1
        bne     1b
2:      ldrh    r4, [r3, #SIOCNT]               @ the last: no arming after it
        tst     r4, #0x80
        bne     2b
        ldr     r4, [r3, #SIODATA32_L]
        store_word
3:      pop     {r4, r5}
        bx      lr

@ Streams into the work-RAM ring (struct LinkStream in link_port.h): the
@ slave is armed ahead, and the time of each arming is noted on timer 0.
        .equ LS_RECEIVED, 0
        .equ LS_ARM_LIMIT, 4
        .equ LS_ARMED, 8
        .equ LS_ARMED_AT, 12
        .equ LS_BURST_UNTIL, 16
@ No word ends sooner than 268 cycles (16 us) after its arming. A burst of
@ four words into a flash buffer and the next look at the clock take about
@ 60 cycles, taking the word from there about 15 more, and the code between
@ two looks up to some 15 more: a burst may start until this many cycles
@ after the arming.
        .equ BURST_LATEST, 175

@ void StreamArm(LinkStream& link)
@ Arms the slave for one word (the port must be idle).
        .global _ZN6zorbly6loader9StreamArmERNS0_10LinkStreamE
        .type   _ZN6zorbly6loader9StreamArmERNS0_10LinkStreamE, %function
_ZN6zorbly6loader9StreamArmERNS0_10LinkStreamE:
        io_base r3
        mov     r1, #0x1000
        add     r2, r1, #0x88
        strh    r1, [r3, #SIOCNT]
        strh    r2, [r3, #SIOCNT]
        ldrh    r1, [r3, #TM0CNT_L]
        str     r1, [r0, #LS_ARMED_AT]
        add     r1, r1, #BURST_LATEST
        str     r1, [r0, #LS_BURST_UNTIL]
        mov     r1, #1
        str     r1, [r0, #LS_ARMED]
        bx      lr

@ void StreamTake(LinkStream& link)
@ Waits for the armed word, arms for the next one at once if received + 1
@ is below armLimit, then stores the word in ring slot received (mod 64 K
@ words) and counts it.
        .global _ZN6zorbly6loader10StreamTakeERNS0_10LinkStreamE
        .type   _ZN6zorbly6loader10StreamTakeERNS0_10LinkStreamE, %function
_ZN6zorbly6loader10StreamTakeERNS0_10LinkStreamE:
        push    {r4, lr}
        io_base r3
        ldr     ip, [r0, #LS_RECEIVED]
        ldr     r4, [r0, #LS_ARM_LIMIT]
        mov     r2, #0x1000
        add     r1, r2, #0x88
        add     lr, ip, #1
        cmp     lr, r4
        bhs     3f
1:      ldrh    r4, [r3, #SIOCNT]
        tst     r4, #0x80
        bne     1b
        ldr     r4, [r3, #SIODATA32_L]
        strh    r2, [r3, #SIOCNT]
        strh    r1, [r3, #SIOCNT]
        ldrh    r1, [r3, #TM0CNT_L]
        str     r1, [r0, #LS_ARMED_AT]
        add     r1, r1, #BURST_LATEST
        str     r1, [r0, #LS_BURST_UNTIL]
        and     r1, ip, #7
        spread  r1
        mov     r1, #1
2:      str     r1, [r0, #LS_ARMED]
        str     lr, [r0, #LS_RECEIVED]
        mov     ip, ip, lsl #16
        mov     ip, ip, lsr #14
        add     ip, ip, #0x02000000
        str     r4, [ip]
        pop     {r4, pc}
3:      ldrh    r4, [r3, #SIOCNT]               @ no arming after this one
        tst     r4, #0x80
        bne     3b
        ldr     r4, [r3, #SIODATA32_L]
        mov     r1, #0
        b       2b

        .section .state.link_stream, "aw", %nobits
        .balign 4
        .global _ZN6zorbly6loader10linkStreamE
_ZN6zorbly6loader10linkStreamE:
        .space  20

        .section .text.link_port, "ax", %progbits
@ uint32_t SendWordsFrom(uint32_t from, uint32_t count, uint32_t bytes,
@                        uint32_t* sums)
@ The hot path of reads: sends `count` words read from `from`, each read
@ while the one before shifts out, so the master never waits for a read.
@ A word is two 16-bit reads (console memory, the cartridge bus), or with
@ `bytes` four 8-bit reads (the backup window). With `sums` non-null adds
@ every word to sums[0] and sums[0] after it to sums[1]. Returns `from`
@ past the words; the last word is out when it returns.
        .macro read_word
        cmp     r2, #0
        ldrheq  r8, [r0], #2
        ldrheq  lr, [r0], #2
        orreq   r8, r8, lr, lsl #16
        beq     7f
        ldrb    r8, [r0], #1
        .irp    shift, 8, 16, 24
        ldrb    lr, [r0], #1
        orr     r8, r8, lr, lsl #\shift
        .endr
7:      add     r6, r6, r8
        add     r7, r7, r6
        .endm

        .global _ZN6zorbly6loader13SendWordsFromEmmmPm
        .type   _ZN6zorbly6loader13SendWordsFromEmmmPm, %function
_ZN6zorbly6loader13SendWordsFromEmmmPm:
        cmp     r1, #0
        bxeq    lr
        push    {r3-r8, lr}
        io_base r4
        mov     r5, #0x1000
        add     ip, r5, #0x88
        mov     r6, #0
        mov     r7, #0
        cmp     r3, #0
        ldmiane r3, {r6, r7}
        read_word
        str     r8, [r4, #SIODATA32_L]
        strh    r5, [r4, #SIOCNT]
        strh    ip, [r4, #SIOCNT]
1:      subs    r1, r1, #1
        beq     3f
        read_word
        and     lr, r1, #7
        spread  lr
2:      ldrh    lr, [r4, #SIOCNT]
        tst     lr, #0x80
        bne     2b
        str     r8, [r4, #SIODATA32_L]
        strh    r5, [r4, #SIOCNT]
        strh    ip, [r4, #SIOCNT]
        b       1b
3:      ldrh    lr, [r4, #SIOCNT]               @ the last word out
        tst     lr, #0x80
        bne     3b
        pop     {r3}
        cmp     r3, #0
        stmiane r3, {r6, r7}
        pop     {r4-r8, lr}
        bx      lr                              @ callers in Thumb too

        .ltorg

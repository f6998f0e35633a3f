@ Start-up stub: runs in place at 0x02000000 right after the cable boots the
@ image. It shows the banner, moves the resident part into internal work RAM
@ and jumps there. Everything after the jump may be overwritten (the stub and
@ the banner data live in the data buffer).
        .syntax unified
        .arm

        .equ MODE_IRQ, 0x12
        .equ MODE_SYS, 0x1F
        .equ IRQ_STACK, 0x03007FA0
        .equ SYS_STACK, 0x03007F00

        .section .stub.start, "ax", %progbits
        .global _start
        .type   _start, %function
_start:
        mov     r0, #MODE_IRQ
        msr     cpsr_c, r0
        ldr     sp, =IRQ_STACK
        mov     r0, #MODE_SYS
        msr     cpsr_c, r0
        ldr     sp, =SYS_STACK
        bl      StubMain
1:      b       1b

@ r0 = source, r1 = destination, r2 = word count (non-zero)
CopyWords:
        ldr     r3, [r0], #4
        str     r3, [r1], #4
        subs    r2, r2, #1
        bne     CopyWords
        bx      lr

StubMain:
        mov     r4, #0x04000000                 @ I/O base

        @ The 232x72 picture sits 4 pixels from the left and 44 from the top.
        ldr     r0, =0xFFFC
        strh    r0, [r4, #0x10]                 @ BG0HOFS
        ldr     r0, =0xFFD4
        strh    r0, [r4, #0x12]                 @ BG0VOFS
        ldr     r0, =0x1F80                     @ 256 colours, map in screen block 31
        strh    r0, [r4, #0x08]                 @ BG0CNT

        ldr     r0, =__banner_palette
        mov     r1, #0x05000000
        mov     r2, #128
        bl      CopyWords

        @ Map entry r*32+c holds tile r*29+c+1; tile 0 stays the white backdrop.
        ldr     r0, =0x0600F800
        mov     r1, #1
        mov     r2, #9
2:      mov     r3, #29
3:      strh    r1, [r0], #2
        add     r1, r1, #1
        subs    r3, r3, #1
        bne     3b
        add     r0, r0, #(32 - 29) * 2
        subs    r2, r2, #1
        bne     2b

        ldr     r0, =__banner_tiles
        ldr     r1, =0x06000040
        ldr     r2, =__banner_tiles_words
        bl      CopyWords

        mov     r0, #0x06000000                 @ tile 0: colour 255 throughout
        mvn     r1, #0
        mov     r2, #16
4:      str     r1, [r0], #4
        subs    r2, r2, #1
        bne     4b

        mov     r0, #0x0100                     @ mode 0, BG0 on
        strh    r0, [r4, #0x00]                 @ DISPCNT

        @ One DMA-3 copy of 16 KB; the resident part is smaller, the rest is
        @ never used.
        ldr     r0, =__resident_load
        str     r0, [r4, #0xD4]                 @ DMA3SAD
        mov     r1, #0x03000000
        str     r1, [r4, #0xD8]                 @ DMA3DAD
        ldr     r0, =0x84001000
        str     r0, [r4, #0xDC]                 @ DMA3CNT
        ldr     r0, [r4, #0xDC]
        bx      r1

        .ltorg

@ Resident start-up, the first bytes copied to 0x03000000.
        .section .resident.start, "ax", %progbits
        .global ResidentStart
        .type   ResidentStart, %function
ResidentStart:
        mov     r0, #MODE_IRQ
        msr     cpsr_c, r0
        ldr     sp, =IRQ_STACK
        mov     r0, #MODE_SYS
        msr     cpsr_c, r0
        ldr     sp, =SYS_STACK
        bl      _ZN6zorbly6loader12ResidentMainEv
5:      b       5b
        .ltorg

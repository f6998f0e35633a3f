@ Byte programs of the sector-erase flash backup chips: 0xAA at 0x5555,
@ 0x55 at 0x2AAA, 0xA0 at 0x5555, then the byte; while it programs, the
@ byte reads back with bit 7 inverted, and as written once it is done.
@ The next byte is fetched (and bytes of 0xFF passed over) while the chip
@ works, so the next program's cycles follow the poll that sees the end.
        .syntax unified
        .arm
        .section .text.backup_program, "ax", %progbits

@ void ProgramBackupBytes(volatile uint8_t* target, const uint8_t* source,
@                         uint32_t count)
        .global _ZN6zorbly6loader18ProgramBackupBytesEPVhPKhm
        .type   _ZN6zorbly6loader18ProgramBackupBytesEPVhPKhm, %function
_ZN6zorbly6loader18ProgramBackupBytesEPVhPKhm:
        push    {r4-r9, lr}
        ldr     r4, =0x0E005555
        ldr     r5, =0x0E002AAA
        mov     r6, #0xAA
        mov     r7, #0x55
        mov     r8, #0xA0
        sub     r0, r0, #1
        mov     lr, #0                          @ nothing running yet
        b       3f
1:      ldrb    r9, [lr]                        @ the running program
        cmp     r9, ip
        bne     1b
2:      strb    r6, [r4]
        strb    r7, [r5]
        strb    r8, [r4]
        strb    r3, [r0]
        mov     lr, r0
        mov     ip, r3
3:      add     r0, r0, #1                      @ the next byte that is not 0xFF
        subs    r2, r2, #1
        bmi     4f
        tst     r1, #3                          @ a word at a time where they line up
        bne     7f
        ldr     r3, [r1]
        cmn     r3, #1
        bne     7f
        cmp     r2, #4
        addhs   r1, r1, #4
        addhs   r0, r0, #3
        subhs   r2, r2, #3
        bhs     3b
7:      ldrb    r3, [r1], #1
        cmp     r3, #0xFF
        beq     3b
        cmp     lr, #0
        bne     1b
        b       2b
4:      cmp     lr, #0
        beq     5f
6:      ldrb    r9, [lr]                        @ the last one done
        cmp     r9, ip
        bne     6b
5:      pop     {r4-r9, lr}
        bx      lr

        .ltorg

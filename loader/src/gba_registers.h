// Console hardware registers the loader touches, under the hardware's names.
#ifndef ZORBLY_LOADER_GBA_REGISTERS_H
#define ZORBLY_LOADER_GBA_REGISTERS_H

#include <stdint.h>

#define GBA_REG16(address) (*reinterpret_cast<volatile uint16_t*>(address))
#define GBA_REG32(address) (*reinterpret_cast<volatile uint32_t*>(address))

#define REG_DISPCNT GBA_REG16(0x04000000u)
#define REG_BG0CNT GBA_REG16(0x04000008u)
#define REG_BG0HOFS GBA_REG16(0x04000010u)
#define REG_BG0VOFS GBA_REG16(0x04000012u)

#define REG_DMA3SAD GBA_REG32(0x040000D4u)
#define REG_DMA3DAD GBA_REG32(0x040000D8u)
#define REG_DMA3CNT GBA_REG32(0x040000DCu)

#define REG_TM0CNT_L GBA_REG16(0x04000100u)
#define REG_TM0CNT_H GBA_REG16(0x04000102u)

#define REG_SIODATA32_L GBA_REG16(0x04000120u)
#define REG_SIODATA32_H GBA_REG16(0x04000122u)
#define REG_SIOCNT GBA_REG16(0x04000128u)
#define REG_RCNT GBA_REG16(0x04000134u)

#define REG_WAITCNT GBA_REG16(0x04000204u)

// Memory regions.
#define GBA_EWRAM 0x02000000u
#define GBA_EWRAM_SIZE 0x40000u
#define GBA_IWRAM 0x03000000u
#define GBA_PALETTE 0x05000000u
#define GBA_VRAM 0x06000000u
#define GBA_CART 0x08000000u
#define GBA_EEPROM 0x0D000000u
#define GBA_CART_FLASH_BACKUP 0x0DF00000u
#define GBA_BACKUP 0x0E000000u
#define GBA_BOOT_FLAG 0x03007FFAu

#define CART16(offset) GBA_REG16(GBA_CART + (offset))
#define BACKUP8(offset) (*reinterpret_cast<volatile uint8_t*>(GBA_BACKUP + (offset)))

#endif

// Backup-memory drivers shared by detection and the backup calls.
#ifndef ZORBLY_LOADER_BACKUP_MEMORY_H
#define ZORBLY_LOADER_BACKUP_MEMORY_H

#include <stdint.h>

#include "gba_registers.h"

#define BACKUP16(offset) GBA_REG16(GBA_BACKUP + (offset))
#define CART_FLASH_BACKUP16(offset) GBA_REG16(GBA_CART_FLASH_BACKUP + (offset))
#define CART_FLASH_BACKUP_COMMAND GBA_REG16(0x0DFFFFFEu)

namespace zorbly::loader {

// Flash backup chips: 0xAA at 0x5555, 0x55 at 0x2AAA, then the command at 0x5555.
void FlashBackupCommand(uint8_t command);
void FlashBackupSelectBank(uint32_t bank);
// Writes one 4 KB sector by the method of the detected chip; with
// `erasing`, FlashBackupEraseStart has started its erase already.
void FlashBackupSectorWrite(uint32_t sector, const uint8_t* source, bool erasing);
// Whether the chip writes whole pages (no erase).
bool FlashBackupPageWrites();
// Starts a sector-erase chip's erase of a 4 KB sector, selecting its bank.
void FlashBackupEraseStart(uint32_t sector);
// Programs `count` bytes from `source` at `target` on an erased sector-erase
// chip, each as soon as the one before is done; bytes of 0xFF are left out,
// as an erased cell holds them (backup_program.S).
void ProgramBackupBytes(volatile uint8_t* target, const uint8_t* source, uint32_t count);

// Cartridge-flash backup area: writes one 8 KB sector at 0x0DF00000; with
// `erasing`, CartFlashEraseStart has started its block's erase already.
void CartFlashSectorWrite(uint32_t sector, const uint16_t* source, bool erasing);
// Starts the erase of the block `sector` begins; false, doing nothing, for
// a sector inside a block or past the area.
bool CartFlashEraseStart(uint32_t sector);

// Serial EEPROM blocks of 8 bytes; addressBits is 6 or 14.
void EepromReadBlock(uint32_t block, uint8_t* bytes, uint32_t addressBits);
void EepromWriteBlock(uint32_t block, const uint8_t* bytes, uint32_t addressBits);
uint32_t EepromAddressBits();
// Sends `length` bytes of backup memory from `offset` as whole words (the
// last one padded with zeros), read as SaveRead reads them: each 64 KB
// bank selected where the type has banks, the mapper back at bank 0 after.
// With a `block` size (a multiple of 4) each block's BlockSum pair follows
// it, as ReadChecked sends them.
void SendBackup(uint32_t offset, uint32_t length, uint32_t block);
// The same for a serial EEPROM: its 8-byte blocks from offset / 8 on.
void SendEeprom(uint32_t offset, uint32_t length, uint32_t* sums);

}  // namespace zorbly::loader

#endif

// Flash backup chips on the 8-bit backup bus, and the cartridge-flash backup
// area at the top of cartridge space.
#include "backup_memory.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {
namespace {

constexpr uint32_t kSectorSize = 0x1000;
constexpr uint32_t kPageSize = 128;
constexpr uint32_t kCartFlashSectorSize = 0x2000;
constexpr uint32_t kCartFlashSectors = 0x80;

void Unlock() {
  BACKUP8(0x5555) = 0xAA;
  BACKUP8(0x2AAA) = 0x55;
}

// Bit 6 toggles on every read while the chip erases or programs.
void ReadyWait() {
  for (;;) {
    const uint16_t first = BACKUP16(0);
    const uint16_t second = BACKUP16(0);
    if (((first ^ second) & 0x40) == 0) {
      return;
    }
  }
}

void CartFlashDone() {
  while ((CART_FLASH_BACKUP_COMMAND & 0x80) == 0) {
  }
  CART_FLASH_BACKUP_COMMAND = 0x50;  // clear status
  CART_FLASH_BACKUP_COMMAND = 0xFF;  // read array
}

void CartFlashCommandPair(volatile uint16_t* at, uint16_t first, uint16_t second) {
  *at = first;
  *at = second;
  CartFlashDone();
}

// Erase blocks are 64 KB apart from the eight 8 KB blocks of the top 64 KB;
// the other sectors of a 64 KB block were erased with its first one.
bool CartFlashBlockStarts(uint32_t sector) { return sector > 0x77 || sector % 8 == 0; }

}  // namespace

void FlashBackupCommand(uint8_t command) {
  Unlock();
  BACKUP8(0x5555) = command;
}

void FlashBackupSelectBank(uint32_t bank) {
  FlashBackupCommand(0xB0);
  BACKUP8(0) = static_cast<uint8_t>(bank);
}

bool FlashBackupPageWrites() { return state.saveType == protocol::kSaveFlash64K && state.saveChip == 0; }

void FlashBackupEraseStart(uint32_t sector) {
  if (state.saveType == protocol::kSaveFlash128K) {
    FlashBackupSelectBank(sector >> 4);
  }
  FlashBackupCommand(0x80);
  Unlock();
  BACKUP8(sector * kSectorSize) = 0x30;
}

void FlashBackupSectorWrite(uint32_t sector, const uint8_t* source, bool erasing) {
  // The window repeats every 64 KB, so a 128 KB chip's upper sectors land in the selected bank.
  volatile uint8_t* target = &BACKUP8(sector * kSectorSize);
  if (FlashBackupPageWrites()) {
    // Page-write chip: loading a page replaces it, no erase.
    for (uint32_t i = 0; i < kSectorSize;) {
      FlashBackupCommand(0xA0);
      do {
        target[i] = source[i];
        (void)*reinterpret_cast<volatile uint8_t*>(GBA_CART);  // byte-load pause
      } while (++i % kPageSize != 0);
      ReadyWait();
    }
    return;
  }
  if (!erasing) {
    FlashBackupEraseStart(sector);
  }
  ReadyWait();
  BACKUP8(0) = 0xF0;
  ProgramBackupBytes(target, source, kSectorSize);
}

bool CartFlashEraseStart(uint32_t sector) {
  // Sectors past the area would reach the backup bus at 0x0E000000.
  if (sector >= kCartFlashSectors || !CartFlashBlockStarts(sector)) {
    return false;
  }
  volatile uint16_t* at = &CART_FLASH_BACKUP16(sector * kCartFlashSectorSize);
  if (sector == 0x7E) {
    CartFlashCommandPair(at, 0x60, 0xDC);
  }
  *at = 0x20;
  *at = 0xD0;
  return true;
}

void CartFlashSectorWrite(uint32_t sector, const uint16_t* source, bool erasing) {
  if (sector >= kCartFlashSectors) {
    return;
  }
  volatile uint16_t* at = &CART_FLASH_BACKUP16(sector * kCartFlashSectorSize);
  if (erasing || CartFlashEraseStart(sector)) {
    CartFlashDone();
  }
  for (uint32_t j = 0; j < kCartFlashSectorSize / 2; ++j) {
    // An erased cell holds 0xFFFF already; programming it would change nothing.
    if (source[j] != 0xFFFF) {
      CartFlashCommandPair(at + j, 0x40, source[j]);
    }
  }
}

}  // namespace zorbly::loader

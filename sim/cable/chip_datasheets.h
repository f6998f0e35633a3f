#pragma once
// How long each flash chip model the cartridges carry takes for an erase or a
// program, from its datasheet: the typical figure and the maximum one.

#include <cstdint>

#include "sim/backup/cartridge_flash_backup.h"
#include "sim/backup/flash_backup.h"

namespace zorbly::sim {

// Zero where the part has no such operation.
struct OperationTimes {
  std::uint64_t blockEraseNs = 0;       // main block, block-oriented command set
  std::uint64_t parameterEraseNs = 0;   // 8 KB parameter block
  std::uint64_t wordProgramNs = 0;      // one halfword, block-oriented command set
  std::uint64_t bufferedByteNs = 0;     // per byte of a buffered or page program
  std::uint64_t sectorEraseNs = 0;      // command-sequence chips
  std::uint64_t sequenceProgramNs = 0;  // command-sequence chips, one halfword
};

struct ChipDatasheet {
  const char* part;
  OperationTimes typical;
  OperationTimes maximum;
};

// The datasheet of the chip that identifies as manufacturer/device, or
// nullptr for a model this table does not know.
const ChipDatasheet* DatasheetFor(std::uint16_t manufacturer, std::uint16_t device);

// Backup memory parts.
struct FlashBackupDatasheet {
  const char* part;
  FlashBackupTimes typical;
  FlashBackupTimes maximum;
};
// The flash backup chip that identifies as manufacturer/device, or nullptr.
const FlashBackupDatasheet* FlashBackupDatasheetFor(std::uint8_t manufacturer, std::uint8_t device);
// The chip of the cartridge-flash backup area (0x00B0 / 0x009F).
CartridgeFlashBackupTimes CartridgeFlashAreaTimes(bool maximum);
// One 8-byte block written to a serial EEPROM.
std::uint64_t EepromBlockWriteNs(bool maximum);

}  // namespace zorbly::sim
